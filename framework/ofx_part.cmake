# OpenFX side of the plug-in framework: the effect instance with its render road and
# host services, the plug-in factory, the runtime parameters with their binding, and
# (outside the 32-bit line) the point overlay, kept in a library of its own so effects
# without an overlay do not link libGL.
if(NOT TARGET ofx_support)
  message(STATUS "qv_framework: no OpenFX support layer yet, not built")
  return()
endif()

add_library(qv_framework STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ofx_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofx_host_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_parameters.cpp)
target_include_directories(qv_framework PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(qv_framework PUBLIC qv_core ofx_support)

if(NOT QV_32BIT)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL)
  add_library(qv_point_interact STATIC ${CMAKE_CURRENT_LIST_DIR}/point_interact.cpp)
  target_link_libraries(qv_point_interact PUBLIC qv_framework OpenGL::GL)
endif()
