# Fails if clang-format would change any C++ source of the agent, its tests, the fuzz
# targets or the benchmarks, and shows what it would change.
# usage: cmake -DCLANG_FORMAT=... -DROOT=<source tree> -P check.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format was not found (Debian package clang-format)")
endif()
set(sources "")
foreach(folder windows-agent tests fuzz bench)
    file(GLOB_RECURSE found LIST_DIRECTORIES false
         "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.h")
    list(APPEND sources ${found})
endforeach()
list(SORT sources)
list(LENGTH sources count)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${sources}
                WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Not formatted as .clang-format says; `clang-format -i FILE` fixes it.")
endif()
message(STATUS "${count} files formatted as .clang-format says")
