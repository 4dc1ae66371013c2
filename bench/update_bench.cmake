# The benchmark measures verification, unpacking and the checks of the
# unpacked tree only, so it compiles those sources itself rather than the whole
# update layer and everything it links.
add_executable(update_bench ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp
               ${PROJECT_SOURCE_DIR}/src/update/extract.cpp
               ${PROJECT_SOURCE_DIR}/src/update/minisign.cpp
               ${PROJECT_SOURCE_DIR}/src/update/signed_release.cpp
               ${PROJECT_SOURCE_DIR}/src/update/version.cpp)
zv_target_defaults(update_bench)
target_link_libraries(update_bench PRIVATE zv_bundle zv_util PkgConfig::SODIUM PkgConfig::ARCHIVE)

# Peak memory of reading an update manifest; only the reader's sources.
add_executable(manifest_bench ${CMAKE_CURRENT_LIST_DIR}/manifest_bench.cpp
               ${PROJECT_SOURCE_DIR}/src/update/manifest.cpp
               ${PROJECT_SOURCE_DIR}/src/update/version.cpp
               ${PROJECT_SOURCE_DIR}/src/update/pub_date.cpp)
zv_target_defaults(manifest_bench)
target_link_libraries(manifest_bench PRIVATE zv_url zv_util)
