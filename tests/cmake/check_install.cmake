# Run as a test with cmake -P: checks what `cmake --install` of the build BUILD_DIR puts
# into a staging folder (DESTDIR) and into a folder given with --prefix, which bundles
# the build's plugins folder holds, that installing a freshly configured, never built
# tree installs nothing, and which install prefix a configure chooses.
#
# -DBUILD_DIR, -DSOURCE_DIR, -DGENERATOR, -DQV_32BIT, -DINSTALL_DIR (the build's install prefix),
# -DARCH (bundle folder of the line), -DEFFECTS (the effect plug-ins, comma-separated),
# -DPLUGIN_DIR, -DTEST_PLUGIN_DIR.

string(REPLACE "," ";" effects "${EFFECTS}")
set(scratch "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")

# check(CONDITION... MESSAGE): stops with MESSAGE unless the if() condition holds.
function(check)
  math(EXPR last "${ARGC} - 1")
  set(message "${ARGV${last}}")
  set(condition "")
  math(EXPR end "${last} - 1")
  foreach(i RANGE 0 ${end})
    string(APPEND condition " ${ARGV${i}}")
  endforeach()
  cmake_language(EVAL CODE "if(NOT (${condition}))\n  message(FATAL_ERROR [==[${message}]==])\nendif()")
endfunction()

# Every file below FOLDER, relative to it, sorted.
function(files_below out folder)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The 64-bit line builds at least the glow, the radial blur and the highlight bloom; the
# 32-bit line ships the highlight bloom (in a Linux-x86 bundle).
if(NOT QV_32BIT)
  set(required glow_fx radial_blur_fx highlight_fx)
else()
  set(required highlight_fx)
  check(ARCH STREQUAL "Linux-x86" "the 32-bit line's bundle folder is ${ARCH}")
endif()
foreach(name ${required})
  list(FIND effects ${name} at)
  check(at GREATER -1 "${name} is not among the effect plug-ins: ${effects}")
endforeach()

# 1. The built tree installs each effect's binary in its bundle, and nothing else.
set(stage "${scratch}/stage")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
check(status EQUAL 0 "cmake --install of the built tree failed:\n${out}${err}")
set(expected "")
foreach(name ${effects})
  list(APPEND expected "${name}.ofx.bundle/Contents/${ARCH}/${name}.ofx")
endforeach()
list(SORT expected)
set(destination "${stage}${INSTALL_DIR}")
files_below(installed "${stage}")
set(expected_below_stage "")
file(RELATIVE_PATH prefix "${stage}" "${destination}")
foreach(file ${expected})
  list(APPEND expected_below_stage "${prefix}/${file}")
endforeach()
check(installed STREQUAL expected_below_stage
  "installed files:\n  ${installed}\nexpected:\n  ${expected_below_stage}")

# 1b. --prefix puts the bundles into the folder it names, alone and below a DESTDIR.
set(prefix "${scratch}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
check(status EQUAL 0 "cmake --install --prefix failed:\n${out}${err}")
files_below(installed "${prefix}")
check(installed STREQUAL expected "installed with --prefix ${prefix}:\n  ${installed}\nexpected:\n  ${expected}")
set(stage "${scratch}/stage-prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}"
    "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /opt/qv-ofx
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
check(status EQUAL 0 "cmake --install --prefix with DESTDIR failed:\n${out}${err}")
files_below(installed "${stage}")
set(expected_below_stage "")
foreach(file ${expected})
  list(APPEND expected_below_stage "opt/qv-ofx/${file}")
endforeach()
check(installed STREQUAL expected_below_stage
  "installed with DESTDIR and --prefix /opt/qv-ofx:\n  ${installed}\nexpected:\n  ${expected_below_stage}")

# 2. The folder a host is pointed at holds the effect bundles only; test plug-ins are
#    built elsewhere.
file(GLOB bundles RELATIVE "${PLUGIN_DIR}" "${PLUGIN_DIR}/*")
list(SORT bundles)
set(expected_bundles "")
foreach(name ${effects})
  list(APPEND expected_bundles "${name}.ofx.bundle")
endforeach()
list(SORT expected_bundles)
check(bundles STREQUAL expected_bundles "${PLUGIN_DIR} holds:\n  ${bundles}\nexpected:\n  ${expected_bundles}")
file(GLOB test_bundles RELATIVE "${TEST_PLUGIN_DIR}" "${TEST_PLUGIN_DIR}/*.ofx.bundle")
check(test_bundles "no test plug-in bundle in ${TEST_PLUGIN_DIR}")
foreach(bundle ${test_bundles})
  list(FIND bundles ${bundle} at)
  check(at EQUAL -1 "the test plug-in ${bundle} is among the effects")
endforeach()

# 3. A tree that was configured but never built: the install fails or installs nothing
#    (never empty bundle folders).
set(unbuilt "${scratch}/unbuilt")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${unbuilt}" -G "${GENERATOR}"
    "-DQV_32BIT=${QV_32BIT}" -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
check(status EQUAL 0 "configuring a fresh tree failed:\n${out}${err}")
set(stage "${scratch}/stage-unbuilt")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" "${CMAKE_COMMAND}" --install "${unbuilt}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB_RECURSE anything LIST_DIRECTORIES true "${stage}/*")
if(status EQUAL 0)
  check(NOT anything "cmake --install of an unbuilt tree succeeded and made:\n  ${anything}")
else()
  # A failed install leaves no bundle folder behind.
  file(GLOB_RECURSE made_bundles LIST_DIRECTORIES true "${stage}/*.ofx.bundle")
  check(NOT made_bundles "cmake --install of an unbuilt tree failed but left:\n  ${made_bundles}")
endif()

# 4. The install prefix a configure chooses: QV_OFX_INSTALL_DIR (default /usr/OFX/Plugins)
#    while none is given, followed when it changes; a prefix the user gives stays; a tree
#    configured before the prefix counted (CMake's default in its cache) follows
#    QV_OFX_INSTALL_DIR.
file(STRINGS "${unbuilt}/CMakeCache.txt" line REGEX "^CMAKE_INSTALL_PREFIX:")
check(line STREQUAL "CMAKE_INSTALL_PREFIX:PATH=/usr/OFX/Plugins" "a fresh tree's install prefix: ${line}")
set(cases  # configure options (comma-separated) | the install prefix after them
  "-DQV_OFX_INSTALL_DIR=/opt/ofx-a|/opt/ofx-a"
  "-DCMAKE_INSTALL_PREFIX=/opt/ofx-b|/opt/ofx-b"
  "-DQV_OFX_INSTALL_DIR=/opt/ofx-c|/opt/ofx-b"
  "-UQV_INSTALL_PREFIX_FROM,-DCMAKE_INSTALL_PREFIX=/usr/local|/opt/ofx-c")
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 args)
  list(GET case 1 expected_prefix)
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${unbuilt}" ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  check(status EQUAL 0 "configuring with ${args} failed:\n${out}${err}")
  file(STRINGS "${unbuilt}/CMakeCache.txt" line REGEX "^CMAKE_INSTALL_PREFIX:")
  check(line STREQUAL "CMAKE_INSTALL_PREFIX:PATH=${expected_prefix}"
    "after configuring with ${args}: ${line}, expected ${expected_prefix}")
endforeach()

file(REMOVE_RECURSE "${scratch}")
