# Installs the build into a fresh prefix and checks that the legal documents arrive as real files, byte
# for byte the ones in the source tree.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DNAME=<install name> -P CheckInstalledLegal.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${errors}")
endif()
foreach(name terms.en terms.zh-Hans privacy.en privacy.zh-Hans)
    set(installed ${PREFIX}/share/${NAME}/Legal/${name}.html)
    if(NOT EXISTS ${installed} OR IS_SYMLINK ${installed})
        message(FATAL_ERROR "missing: ${installed}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${installed}
        ${SOURCE_DIR}/Pelmora/resources/Legal/${name}.html RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "differs from the source: ${installed}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
