# RapidJSON (Debian's rapidjson-dev), headers only: relayd writes the JSON it sends for every
# command with its writer (relayd/json_writer.h). The headers are copied into the build tree,
# so that a cross build takes them without the build machine's own /usr/include.
find_path(RELAY_RAPIDJSON_DIR rapidjson/writer.h
    PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT RELAY_RAPIDJSON_DIR)
    message(FATAL_ERROR "RapidJSON is missing: scripts/deps.sh installs rapidjson-dev")
endif()
file(COPY ${RELAY_RAPIDJSON_DIR}/rapidjson DESTINATION ${PROJECT_BINARY_DIR}/third_party/include)
add_library(relay_rapidjson INTERFACE)
target_include_directories(relay_rapidjson SYSTEM INTERFACE
    ${PROJECT_BINARY_DIR}/third_party/include)
