# The power profiles, Keep Awake and the system's locale against mock daemons
# on a private system bus: dbusmock's power_profiles_daemon and logind, and
# our own templates for power-profiles-daemon's newer name and localed.
add_executable(services_test ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp)
target_include_directories(services_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(services_test PRIVATE plim_platform PkgConfig::SYSTEMD GTest::gtest GTest::gtest_main)
add_test(NAME services_integration
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/tools/world.py --system-bus --no-upower
                 --mock power_profiles_daemon --mock upower_power_profiles --mock locale1
                 -- $<TARGET_FILE:services_test>)
set_tests_properties(services_integration PROPERTIES TIMEOUT 120 LABELS integration)
