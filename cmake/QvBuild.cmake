# Build helpers shared by every folder of the project.

if(QV_32BIT)
  # 32-bit x86 with SSE2 arithmetic, so results match the 64-bit line. i386 hosts may
  # call our entry points, and run our thread callbacks, on a stack aligned to 4 bytes
  # only: every function realigns it where its SSE spills need 16 (-mstackrealign).
  add_compile_options(-m32 -msse2 -mfpmath=sse -mstackrealign)
  add_link_options(-m32)
  set(QV_BUNDLE_ARCH "Linux-x86")
  find_program(QV_QEMU_I386 qemu-i386 REQUIRED)
  set(QV_TEST_EMULATOR "${QV_QEMU_I386}")
else()
  set(QV_BUNDLE_ARCH "Linux-x86-64")
  set(QV_TEST_EMULATOR "")
endif()

if(QV_SANITIZE)
  # -g1 (functions and line tables) is all the sanitizers' reports need, and compiles in
  # half the time of -g under UndefinedBehaviorSanitizer.
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g1)
  add_link_options(-fsanitize=${QV_SANITIZE})
  # Optimisation of our own code in the sanitizer lines. The instrumented template code
  # compiles about five times faster at -Og than at -O2; IEEE results are the same at
  # every level (no contraction, no fast-math, SSE arithmetic). Empty: -O2 as elsewhere.
  set(QV_SANITIZE_OPTIMIZE "-Og" CACHE STRING "Optimisation flag of the sanitizer lines (empty: -O2)")
endif()

# Build targets of the tests by label (see qv_add_gtest); this one always exists so the
# ThreadSanitizer line can name it.
if(NOT TARGET qv_tests_threads)
  add_custom_target(qv_tests_threads)
endif()

# Every effect plug-in (no test plug-in), for scripts that need only those.
if(NOT TARGET qv_effect_plugins)
  add_custom_target(qv_effect_plugins)
endif()

set(QV_EXPORTS_MAP "${CMAKE_CURRENT_LIST_DIR}/ofx_exports.map")

# GoogleTest from Debian's source package, built with the line's own flags
# (the 32-bit and sanitizer lines cannot use the prebuilt 64-bit libraries).
macro(qv_add_googletest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  endif()
endmacro()

# Where the plug-in bundles are built: the effects in <build>/plugins (the folder a host
# is pointed at with OFX_PLUGIN_PATH), the test helpers in <build>/test-plugins, so no
# host that looks at the effects ever lists a test plug-in.
set(QV_PLUGIN_DIR "${CMAKE_BINARY_DIR}/plugins")
set(QV_TEST_PLUGIN_DIR "${CMAKE_BINARY_DIR}/test-plugins")

# The install prefix is the folder that receives the bundles (NAME.ofx.bundle/...), so
# `cmake --install <build> --prefix DIR` installs into DIR. A tree configured without
# CMAKE_INSTALL_PREFIX takes QV_OFX_INSTALL_DIR (default /usr/OFX/Plugins) as its prefix
# and follows it when it changes; a prefix the user gives is kept. (Trees configured
# before the prefix was used had it at CMake's default, which installed nothing: they
# follow QV_OFX_INSTALL_DIR too.) QV_INSTALL_PREFIX_FROM is the prefix last taken from
# QV_OFX_INSTALL_DIR, empty once the user has chosen one.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
   OR (DEFINED QV_INSTALL_PREFIX_FROM AND QV_INSTALL_PREFIX_FROM STREQUAL CMAKE_INSTALL_PREFIX)
   OR (NOT DEFINED QV_INSTALL_PREFIX_FROM AND EXISTS "${CMAKE_BINARY_DIR}/qv_install_check.cmake"))
  set(CMAKE_INSTALL_PREFIX "${QV_OFX_INSTALL_DIR}" CACHE PATH
    "Install prefix: the folder that receives the plug-in bundles" FORCE)
  set(QV_INSTALL_PREFIX_FROM "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "")
else()
  set(QV_INSTALL_PREFIX_FROM "" CACHE INTERNAL "")
endif()

# `cmake --install` first checks that every effect binary is built (the check is written
# by qv_write_install_check at the end of the configure) and stops before it copies
# anything if one is missing. This rule comes before every folder's own rules.
install(CODE "include(\"${CMAKE_BINARY_DIR}/qv_install_check.cmake\")")

function(qv_write_install_check)
  get_property(effects GLOBAL PROPERTY QV_EFFECT_PLUGINS)
  set(code "set(qv_missing \"\")\n")
  foreach(name ${effects})
    string(APPEND code "if(NOT EXISTS \"$<TARGET_FILE:${name}>\")\n"
                       "  string(APPEND qv_missing \"\\n  $<TARGET_FILE:${name}>\")\n"
                       "endif()\n")
  endforeach()
  string(APPEND code "if(qv_missing)\n"
                     "  message(FATAL_ERROR \"nothing installed: build the plug-ins first \"\n"
                     "    \"(cmake --build ${CMAKE_BINARY_DIR}); missing:\${qv_missing}\")\n"
                     "endif()\n")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/qv_install_check.cmake" CONTENT "${code}")
endfunction()

# qv_add_plugin(NAME SOURCES ... [LIBS ...] [TEST])
# Builds NAME.ofx.bundle/Contents/<arch>/NAME.ofx under QV_PLUGIN_DIR, or under
# QV_TEST_PLUGIN_DIR for TEST plug-ins (helpers of the tests). Only the two OpenFX entry
# points are exported (node "OFX_1.0"); everything else stays local, so two of our
# plug-ins loaded in one host never share a symbol. `cmake --install` copies the binary
# of every effect (never a TEST plug-in) into its bundle under the install prefix; in a
# tree that was never built the install fails instead of making empty bundles.
function(qv_add_plugin name)
  cmake_parse_arguments(P "TEST" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(P_TEST)
    set(bundle_dir "${QV_TEST_PLUGIN_DIR}/${name}.ofx.bundle")
    # Build trees from before the split held the test bundles beside the effects.
    file(REMOVE_RECURSE "${QV_PLUGIN_DIR}/${name}.ofx.bundle")
  else()
    set(bundle_dir "${QV_PLUGIN_DIR}/${name}.ofx.bundle")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".ofx"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    QV_BUNDLE_DIR "${bundle_dir}"
    LIBRARY_OUTPUT_DIRECTORY "${bundle_dir}/Contents/${QV_BUNDLE_ARCH}")
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${QV_EXPORTS_MAP}" "-Wl,--no-undefined" "-Wl,-Bsymbolic")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${QV_EXPORTS_MAP}")
  set_property(GLOBAL APPEND PROPERTY QV_PLUGINS ${name})
  if(NOT P_TEST)
    set_property(GLOBAL APPEND PROPERTY QV_EFFECT_PLUGINS ${name})
    add_dependencies(qv_effect_plugins ${name})
    install(TARGETS ${name}
      LIBRARY DESTINATION "${name}.ofx.bundle/Contents/${QV_BUNDLE_ARCH}")
  endif()
endfunction()

# qv_add_plugin_objects(NAME SOURCES ... [LIBS ...])
# Sources of a plug-in that a test links too, compiled once as the OBJECT library NAME,
# exactly as the plug-in's own sources are (position independent, symbols hidden). The
# plug-in and the test name NAME among their LIBS. (The plug-in's functions stay the
# same; only their order in its binary follows the new order of its objects.)
function(qv_add_plugin_objects name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${P_SOURCES})
  target_link_libraries(${name} PUBLIC ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Paths of a plug-in built by qv_add_plugin, for tests: its bundle folder and its binary.
function(qv_bundle_path out name)
  get_target_property(dir ${name} QV_BUNDLE_DIR)
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
function(qv_plugin_path out name)
  get_target_property(dir ${name} QV_BUNDLE_DIR)
  set(${out} "${dir}/Contents/${QV_BUNDLE_ARCH}/${name}.ofx" PARENT_SCOPE)
endfunction()

# qv_add_gtest(NAME SOURCES ... [LIBS ...] [LABELS ...] [DEPENDS ...] [ENV ...])
# One test executable = one ctest entry, run under qemu-i386 in the 32-bit line, in its
# folder of the build tree. A test that writes files writes them below
# QV_TEST_BINARY_DIR (that folder, compiled in, so a test run by hand from anywhere
# writes there too) or in a temporary folder, never below the working folder.
# Label "threads" marks tests that start threads (they also run under ThreadSanitizer).
function(qv_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE "QV_TEST_BINARY_DIR=\"${CMAKE_CURRENT_BINARY_DIR}\"")
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(QV_TEST_EMULATOR)
    add_test(NAME ${name} COMMAND ${QV_TEST_EMULATOR} $<TARGET_FILE:${name}>
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}> WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # One build target per label (qv_tests_unit, qv_tests_threads, ...), so a line that
  # runs only some labels (the ThreadSanitizer line) builds only what it runs.
  foreach(label ${labels})
    if(NOT TARGET qv_tests_${label})
      add_custom_target(qv_tests_${label})
    endif()
    add_dependencies(qv_tests_${label} ${name})
  endforeach()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}"
    ENVIRONMENT "QV_BUILD_DIR=${CMAKE_BINARY_DIR};QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
