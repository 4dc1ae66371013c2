# Every target of ours compiles with warnings as errors. Which headers it sees
# is its libraries' business (cmake/layers.cmake), not a shared folder's.
function(zv_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow
                         -Wnon-virtual-dtor -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12's optimiser reports overlapping copies inside std::string's own
    # concatenation (GCC bug 105329) in optimised builds; the warning is wrong
    # there and cannot be silenced at the call sites.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
