# The benchmark measures verification, unpacking and the checks of the
# unpacked tree only; the linker takes no more of the libraries than that.
add_executable(update_bench ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp)
zv_target_defaults(update_bench)
target_link_libraries(update_bench PRIVATE zv_update_install zv_update_release zv_update_bundle
                      zv_util PkgConfig::SODIUM)

# Peak memory of reading an update manifest; only the release's library.
add_executable(manifest_bench ${CMAKE_CURRENT_LIST_DIR}/manifest_bench.cpp)
zv_target_defaults(manifest_bench)
target_link_libraries(manifest_bench PRIVATE zv_update_release zv_util nlohmann_json::nlohmann_json)
