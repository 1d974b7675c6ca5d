# Shared build settings for every library, program and test of the tree.

# Strict string handling: no implicit casts between QString and char* / QByteArray.
set(ORVO_STRICT_DEFINITIONS
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_FOREACH
    ORVO_VERSION_TEXT="${PROJECT_VERSION}")

function(orvo_settings target)
    target_compile_definitions(${target} PRIVATE ${ORVO_STRICT_DEFINITIONS})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# orvo_check_float_casts(<library>): in Debug builds (the tests) the library stops at a
# floating-point value converted to an integer type it does not fit. For the libraries
# that read numbers from outside (service answers): such numbers must be range-checked
# before they are converted. Programs linking the library get the checker's runtime.
function(orvo_check_float_casts target)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -fsanitize=float-cast-overflow
                                                 -fno-sanitize-recover=float-cast-overflow)
        target_link_options(${target} INTERFACE -fsanitize=float-cast-overflow)
    endif()
endfunction()

# orvo_add_library(<name> LIBS <deps...>): one static library from every source of the
# calling folder (files are picked up as they are added). LIBS are the libraries it stands
# on; its own folder and theirs are its include path, so a file can include only what lies
# at its level or below. A folder whose files all live in its sub-folders (rooms with
# libraries of their own) gives an interface library over its LIBS until a file is added.
function(orvo_add_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                     ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    if(NOT _src)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    orvo_settings(${name})
endfunction()

# orvo_add_program(<name> <main source> LIBS <deps...>): an executable in the program folder.
# Every program gets platform/program/NoCoreDumps.cpp: core dumps are off before main().
function(orvo_add_program name main)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_executable(${name} ${main} ${PROJECT_SOURCE_DIR}/platform/program/NoCoreDumps.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    orvo_settings(${name})
    add_dependencies(${name} orvo_program_folder)
endfunction()
