# Read by ctest after the FreeDOS tests were discovered: labels dos and freedos.
foreach(test IN LISTS wib_freedos_tests_TESTS wib_freedos_exe_tests)
    set_tests_properties(${test} PROPERTIES LABELS "dos;freedos")
endforeach()
