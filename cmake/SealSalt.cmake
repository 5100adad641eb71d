# Turns the seal-salt setting file (hex digits) into a C array initialiser for core/seal.cpp.
set(ONESETUP_SEAL_SALT_FILE "${PROJECT_SOURCE_DIR}/config/seal-salt.hex" CACHE FILEPATH
    "File holding the package seal salt as hexadecimal digits")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ONESETUP_SEAL_SALT_FILE}")
file(READ "${ONESETUP_SEAL_SALT_FILE}" _salt_hex)
string(REGEX REPLACE "[ \t\r\n]" "" _salt_hex "${_salt_hex}")
string(LENGTH "${_salt_hex}" _salt_digits)
if(NOT _salt_hex MATCHES "^([0-9a-fA-F][0-9a-fA-F])+$" OR NOT _salt_digits EQUAL 158)
  message(FATAL_ERROR "${ONESETUP_SEAL_SALT_FILE}: expected 79 bytes as 158 hexadecimal digits")
endif()
string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," _salt_array "${_salt_hex}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/seal_salt.inc" CONTENT "${_salt_array}\n")
