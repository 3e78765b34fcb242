# Tests are grouped by file-name suffix into one executable per label:
#   *Test.cpp            -> label unit
#   *ConcurrencyTest.cpp -> label concurrency
#   *IntegrationTest.cpp -> label integration
# halvora_add_tests(<module> <folder> <libraries...>)
function(halvora_add_tests module folder)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${folder}/*Test.cpp)
  set(concurrency_tests ${all_tests})
  list(FILTER concurrency_tests INCLUDE REGEX "ConcurrencyTest\\.cpp$")
  set(integration_tests ${all_tests})
  list(FILTER integration_tests INCLUDE REGEX "IntegrationTest\\.cpp$")
  set(unit_tests ${all_tests})
  list(FILTER unit_tests EXCLUDE REGEX "(Concurrency|Integration)Test\\.cpp$")

  foreach(label unit concurrency integration)
    if(NOT ${label}_tests)
      continue()
    endif()
    set(target ${module}_${label}_tests)
    add_executable(${target} ${${label}_tests})
    target_link_libraries(${target} PRIVATE ${ARGN} halvora_test_support GTest::gmock)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${module}."
      PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endfunction()
