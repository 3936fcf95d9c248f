# The session lock, read from dbusmock's logind on a private system bus, and
# what it does to the status window's clock.
add_executable(session_test ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp)
target_include_directories(session_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(session_test PRIVATE plim_app PkgConfig::SYSTEMD GTest::gtest GTest::gtest_main)
add_test(NAME session_integration
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-system-bus.sh --no-upower -- $<TARGET_FILE:session_test>)
set_tests_properties(session_integration PROPERTIES TIMEOUT 120 LABELS integration)
add_test(NAME session_integration_broker
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-system-bus.sh --broker --no-upower -- $<TARGET_FILE:session_test>)
set_tests_properties(session_integration_broker PROPERTIES TIMEOUT 120 LABELS integration SKIP_RETURN_CODE 77)
