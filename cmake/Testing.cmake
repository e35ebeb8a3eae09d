# quorbin_discover_tests(target [LOCK name] [ENV var=value ...]): registers
# the GoogleTest cases of target with the common test environment.
# gtest_discover_tests flattens list-valued properties, so the properties
# are set by a script that ctest runs after the discovery.
function(quorbin_discover_tests target)
  cmake_parse_arguments(Q "" "LOCK" "ENV" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_TESTS)
  set(properties "ENVIRONMENT \"${QUORBIN_TEST_ENV};${Q_ENV}\"")
  if(Q_LOCK)
    string(APPEND properties " RESOURCE_LOCK ${Q_LOCK}")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
