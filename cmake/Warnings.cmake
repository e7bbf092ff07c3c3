# Warnings by compiler: GCC and Clang take -Wall -Wextra, MSVC /W4. With
# RELAY_PANEL_WERROR (scripts/test.sh and .ci/run turn it on) a warning fails the build.
# -Werror goes first on the command line, ahead of CMAKE_CXX_FLAGS, so that a build can
# still take it back with -DCMAKE_CXX_FLAGS=-Wno-error (or /WX-).

option(RELAY_PANEL_WERROR "Treat compiler warnings as errors" OFF)

if(MSVC)
    add_compile_options(/W4 /utf-8 /permissive-)
    set(relay_werror_flag /WX)
else()
    add_compile_options(-Wall -Wextra)
    set(relay_werror_flag -Werror)
endif()
if(RELAY_PANEL_WERROR)
    set(CMAKE_CXX_FLAGS "${relay_werror_flag} ${CMAKE_CXX_FLAGS}")
endif()
