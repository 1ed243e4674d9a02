# One interface target that carries the language level, the warnings and
# Qt's safety defines; every target of the project links it.
add_library(kv_options INTERFACE)
target_compile_features(kv_options INTERFACE cxx_std_20)
target_compile_options(kv_options INTERFACE -Wall -Wextra)
if(KV_WERROR)
    target_compile_options(kv_options INTERFACE -Werror)
endif()
target_compile_definitions(kv_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH
    QT_USE_QSTRINGBUILDER)
if(KV_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KV_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    # The library is instrumented for the fuzzer; only the targets link its
    # main (kv_add_fuzz_target).
    target_compile_options(kv_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
elseif(KV_SANITIZE)
    target_compile_options(kv_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
endif()

# kv_add_test(NAME SOURCES ... LIBS ... [LABELS ...] [GUI])
# Registers a QtTest executable with CTest. GUI tests run on the offscreen
# platform without a session bus.
function(kv_add_test name)
    cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE kv_options Qt6::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KV_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
        KV_PROGRAM_DIR="${KV_PROGRAM_DIR}")
    # Each test runs with HOME and every XDG folder of its own.
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/isolated.sh $<TARGET_FILE:${name}>)
    set(env "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:;QT_ACCESSIBILITY=0")
    if(KV_SANITIZE)
        list(APPEND env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
