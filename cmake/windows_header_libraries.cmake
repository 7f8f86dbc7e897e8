# The cross build takes the header-only libraries from the host, but only
# their own directories: a staging directory of links, never all of
# /usr/include (whose system headers are the host's, not Windows').
set(ORV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir CLI toml++ nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(MAKE_DIRECTORY ${ORV_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${dir} ${ORV_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(orv_host_headers INTERFACE)
target_include_directories(orv_host_headers SYSTEM INTERFACE ${ORV_HOST_HEADERS})
add_library(CLI11::CLI11 ALIAS orv_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS orv_host_headers)
add_library(orv_toml_header_only INTERFACE)
target_link_libraries(orv_toml_header_only INTERFACE orv_host_headers)
target_compile_definitions(orv_toml_header_only INTERFACE TOML_HEADER_ONLY=1)
add_library(tomlplusplus::tomlplusplus ALIAS orv_toml_header_only)
