# Flags of the fuzz build, included before any library is defined so that every library gets
# libFuzzer's coverage instrumentation and the sanitizers; the targets themselves are in this
# folder's CMakeLists.txt.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "VERDAXIS_FUZZ needs clang 16 or later (CC=clang-16 CXX=clang++-16)")
endif()
set(VERDAXIS_SANITIZE ON)
add_compile_options(-fsanitize=fuzzer-no-link)
# libstdc++ 12 declares std::expected only when __cpp_concepts is 202002L. Clang 16 implements the
# conditionally trivial special members that <expected> relies on but still reports 201907L.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts>
                      $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()
