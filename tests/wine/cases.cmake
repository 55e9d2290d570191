# Run by ctest as it starts (through the file that kelvora_wine_cases generates): one entry
# for every case of every Windows test program, named <label>.<Suite>.<Case>.
#
# The cases come from the programs themselves (--gtest_list_tests), so that every case
# GoogleTest registers has its entry, parameterised and typed ones included, and a case
# that an #if leaves out of this build has none. Listing a Windows program means running it under Wine, and
# that needs the suite's warm server and a booted prefix: started any other way, Wine's
# helper processes keep the pipe of the listing open for seconds, and a fresh prefix
# would be made outside tests/wine/start. The build has neither, so the listing is done
# here, before any test runs, under a server of its own (tests/wine/start, then stop), and
# only for a program newer than its last list. wine.start then starts the suite's server
# as always.
#
# A program that could not be listed still runs whole, as one entry: no case is ever
# left out.

cmake_policy(VERSION 3.25)

set(kelvora_wine_programs "")

# Called once for each program by the generated file.
function(kelvora_wine_program name)
    cmake_parse_arguments(arg "" "EXE;LABEL;WORKING_DIRECTORY" "FIXTURES;LOCKS" ${ARGN})
    set(kelvora_wine_programs ${kelvora_wine_programs} ${name} PARENT_SCOPE)
    foreach(key EXE LABEL WORKING_DIRECTORY FIXTURES LOCKS)
        set(kelvora_${name}_${key} "${arg_${key}}" PARENT_SCOPE)
    endforeach()
endfunction()

function(kelvora_wine_list_file name out)
    set(${out} "${KELVORA_WINE_LISTS}/${name}.txt" PARENT_SCOPE)
endfunction()

# Lists each program that has changed since its list was written.
function(kelvora_wine_list_changed)
    set(changed "")
    foreach(name ${kelvora_wine_programs})
        kelvora_wine_list_file(${name} list)
        set(exe "${kelvora_${name}_EXE}")
        if(EXISTS "${exe}" AND (NOT EXISTS "${list}" OR NOT "${list}" IS_NEWER_THAN "${exe}"))
            list(APPEND changed ${name})
        endif()
    endforeach()
    if(NOT changed)
        return()
    endif()

    file(MAKE_DIRECTORY "${KELVORA_WINE_LISTS}")
    execute_process(COMMAND "${KELVORA_WINE_SCRIPTS}/start" "${KELVORA_WINE_STATE}"
                    RESULT_VARIABLE started OUTPUT_VARIABLE output ERROR_VARIABLE output
                    TIMEOUT 180)
    foreach(name ${changed})
        kelvora_wine_list_file(${name} list)
        file(REMOVE "${list}")
        if(NOT started EQUAL 0)
            message(WARNING "Wine did not start (${started}), so ${name} runs whole:\n${output}")
            continue()
        endif()
        execute_process(COMMAND ${KELVORA_WINE_RUN} "${kelvora_${name}_EXE}" --gtest_list_tests
                        RESULT_VARIABLE listed OUTPUT_VARIABLE cases ERROR_VARIABLE errors
                        TIMEOUT 60)
        if(listed EQUAL 0)
            file(WRITE "${list}" "${cases}")
        else()
            message(WARNING "${name} --gtest_list_tests failed (${listed}), so it runs whole:\n"
                            "${cases}${errors}")
        endif()
    endforeach()
    execute_process(COMMAND "${KELVORA_WINE_SCRIPTS}/stop" "${KELVORA_WINE_STATE}" TIMEOUT 60)
endfunction()

# The locks of a suite. Parameterised and typed suites are listed as Prefix/Suite or
# Suite/0: any part of the name may be the suite that the locks were given for.
function(kelvora_wine_suite_locks name suite out)
    string(REPLACE "/" ";" parts "${suite}")
    set(locks "")
    foreach(entry ${kelvora_${name}_LOCKS})
        string(REPLACE "=" ";" pair "${entry}")
        list(GET pair 0 locked)
        list(GET pair 1 lock)
        if(locked IN_LIST parts)
            list(APPEND locks ${lock})
        endif()
    endforeach()
    set(${out} "${locks}" PARENT_SCOPE)
endfunction()

function(kelvora_wine_add_test test name locks)
    add_test(${test} ${KELVORA_WINE_RUN} "${kelvora_${name}_EXE}" ${ARGN} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES
        LABELS "${kelvora_${name}_LABEL}"
        FIXTURES_REQUIRED "${kelvora_${name}_FIXTURES}"
        RESOURCE_LOCK "${locks}"
        WORKING_DIRECTORY "${kelvora_${name}_WORKING_DIRECTORY}"
        TIMEOUT 300)
endfunction()

function(kelvora_wine_add_program_cases name)
    set(label "${kelvora_${name}_LABEL}")
    kelvora_wine_list_file(${name} list)
    if(NOT EXISTS "${kelvora_${name}_EXE}")
        # Fails as "not found", as a program that was not built should.
        add_test(${label}.NOT_BUILT "${kelvora_${name}_EXE}")
        return()
    endif()
    if(NOT EXISTS "${list}")
        set(locks "")
        foreach(entry ${kelvora_${name}_LOCKS})
            string(REGEX REPLACE "^[^=]*=" "" lock "${entry}")
            list(APPEND locks ${lock})
        endforeach()
        list(REMOVE_DUPLICATES locks)
        kelvora_wine_add_test(${label}.whole ${name} "${locks}")
        return()
    endif()

    # A suite line is "Suite." and a case line "  Case", either followed by a comment
    # naming the type or value parameter.
    file(READ "${list}" text)
    string(REPLACE "\r" "" text "${text}")
    string(REGEX REPLACE " +#[^\n]*" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(suite "")
    foreach(line ${lines})
        if(line MATCHES "^([^ ]+)\\.$")
            set(suite "${CMAKE_MATCH_1}")
            kelvora_wine_suite_locks(${name} "${suite}" locks)
        elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)$")
            set(case "${CMAKE_MATCH_1}")
            # Named without DISABLED_, as natively; the filter keeps GoogleTest's name.
            string(REGEX REPLACE "(^|/)DISABLED_" "\\1" shown "${suite}.${case}")
            string(REPLACE ".DISABLED_" "." shown "${shown}")
            set(test "${label}.${shown}")
            kelvora_wine_add_test(${test} ${name} "${locks}" --gtest_filter=${suite}.${case}
                                  --gtest_also_run_disabled_tests)
            # A skipped case is reported as skipped, as natively.
            set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
            if(suite MATCHES "^DISABLED_|/DISABLED_" OR case MATCHES "^DISABLED_")
                set_tests_properties(${test} PROPERTIES DISABLED TRUE)
            endif()
        endif()
    endforeach()
endfunction()

function(kelvora_wine_add_cases)
    kelvora_wine_list_changed()
    foreach(name ${kelvora_wine_programs})
        kelvora_wine_add_program_cases(${name})
    endforeach()
endfunction()
