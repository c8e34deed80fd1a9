# Installs the build into a fresh prefix and checks the installed pair: the helper's pairing record names
# the SHA-256 of the installed application, and the helper refuses a shell as its parent.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DOBJCOPY=... -DNAME=<install name> -P CheckInstalledHelper.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${errors}")
endif()
set(app ${PREFIX}/bin/${NAME})
set(helper ${PREFIX}/libexec/${NAME}/PelmoraCredentials)
foreach(file ${app} ${helper})
    if(NOT EXISTS ${file} OR IS_SYMLINK ${file})
        message(FATAL_ERROR "missing: ${file}")
    endif()
endforeach()

set(record_file ${PREFIX}/pairing-record)
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.pelmora.pairing ${helper} ${record_file}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS ${record_file})
    message(FATAL_ERROR "no pairing record in ${helper}: ${errors}")
endif()
file(READ ${record_file} record)
# The record is a JSON object followed by one NUL, which file(READ) drops.
string(JSON recorded_digest ERROR_VARIABLE json_error GET "${record}" PelmoraParentSHA256)
if(json_error)
    message(FATAL_ERROR "the pairing record is not the expected JSON: \"${record}\" (${json_error})")
endif()
string(JSON recorded_identifier GET "${record}" CFBundleIdentifier)
file(SHA256 ${app} installed_digest)
if(NOT recorded_digest STREQUAL installed_digest)
    message(FATAL_ERROR "the helper is paired with ${recorded_digest}, the installed application is ${installed_digest}")
endif()
if(NOT recorded_identifier MATCHES "\\.credentials\\.v1$")
    message(FATAL_ERROR "the helper's identifier is \"${recorded_identifier}\"")
endif()

# A shell that stays the parent (the helper does not run as its last command).
execute_process(COMMAND sh -c "\"$0\"; code=$?; printf ' exit=%s' \"$code\"" ${helper}
    INPUT_FILE /dev/null OUTPUT_VARIABLE answer TIMEOUT 60)
if(NOT answer STREQUAL "{\"status\":-25293} exit=1")
    message(FATAL_ERROR "a shell as the parent got: ${answer}")
endif()
file(REMOVE_RECURSE ${PREFIX})
