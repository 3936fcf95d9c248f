# The UPower power source and the logind power request against mock daemons
# on a private system bus.
add_executable(power_test ${CMAKE_CURRENT_LIST_DIR}/power_test.cpp)
target_include_directories(power_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(power_test PRIVATE plim_platform PkgConfig::SYSTEMD GTest::gtest GTest::gtest_main)
add_test(NAME power_integration
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-system-bus.sh -- $<TARGET_FILE:power_test>)
set_tests_properties(power_integration PROPERTIES TIMEOUT 120 LABELS integration)
# The same against dbus-broker, the system bus of Fedora, Arch and others: the
# program's bus client must hold with both. Skipped where dbus-broker isn't
# installed or the tests don't run as root (tests/tools/dbus_broker.py).
add_test(NAME power_integration_broker
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/with-system-bus.sh --broker -- $<TARGET_FILE:power_test>)
set_tests_properties(power_integration_broker PROPERTIES TIMEOUT 120 LABELS integration SKIP_RETURN_CODE 77)
