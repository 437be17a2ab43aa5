# One executable per test suite; each links the small testsupport library
# instead of recompiling application sources. CORE suites link only its
# QtCore part, so they show their code stands without the database layer.
function(movelog_add_test name)
  cmake_parse_arguments(T "CORE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_CORE)
    target_link_libraries(${name} PRIVATE Qt6::Test movelog_testsupport_core ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE Qt6::Test movelog_testsupport ${T_LIBS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A throw-away PostgreSQL cluster for the suites that also run on PostgreSQL:
# started once before the first of them, stopped after the last.
set(MOVELOG_TEST_PG_CLUSTER "${CMAKE_BINARY_DIR}/pg-test")
function(movelog_add_postgresql_cluster_fixture)
  add_test(NAME postgresql_cluster_start
    COMMAND "${PROJECT_SOURCE_DIR}/tools/pg-cluster" start "${MOVELOG_TEST_PG_CLUSTER}")
  add_test(NAME postgresql_cluster_stop
    COMMAND "${PROJECT_SOURCE_DIR}/tools/pg-cluster" stop "${MOVELOG_TEST_PG_CLUSTER}")
  set_tests_properties(postgresql_cluster_start PROPERTIES
    FIXTURES_SETUP postgresql SKIP_RETURN_CODE 77)
  set_tests_properties(postgresql_cluster_stop PROPERTIES FIXTURES_CLEANUP postgresql)
endfunction()

# Runs the suite `name` (made by movelog_add_test) once more against the
# cluster: all of it, or only the test functions listed after FUNCTIONS.
function(movelog_add_postgresql_run name)
  cmake_parse_arguments(P "" "" "FUNCTIONS" ${ARGN})
  add_test(NAME ${name}_postgresql COMMAND ${name} ${P_FUNCTIONS})
  set_tests_properties(${name}_postgresql PROPERTIES
    TIMEOUT 300
    FIXTURES_REQUIRED postgresql
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MOVELOG_TEST_POSTGRESQL=${MOVELOG_TEST_PG_CLUSTER}")
endfunction()
