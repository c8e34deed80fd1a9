# Build settings shared by every target of the project.

find_program(PELMORA_CCACHE ccache)
if(PELMORA_CCACHE)
    # Precompiled headers and ccache only get along with these sloppiness settings.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${PELMORA_CCACHE})
endif()

if(PELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # With the sanitizers' checks inlined, g++ 12 sees uninitialised reads in std::variant's moves that
    # cannot happen; the build without them still warns about real ones.
    add_compile_options(-Wno-maybe-uninitialized)
    add_link_options(-fsanitize=address,undefined)
endif()

# Warnings as errors on our own code only; third-party headers come in as system includes.
function(pelmora_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Every test executable and library reuses one precompiled header of common Qt and std headers.
set(PELMORA_PCH_HEADERS
    <QtCore/QString>
    <QtCore/QList>
    <QtCore/QMap>
    <QtCore/QHash>
    <QtCore/QByteArray>
    <QtCore/QDateTime>
    <QtCore/QTimeZone>
    <QtCore/QObject>
    <optional>
    <variant>
    <vector>
    <string>
    <memory>
    <functional>
    <stdexcept>)

if(PELMORA_FUZZ)
    # Instrument the library for coverage-guided fuzzing; the fuzzer targets add the fuzzer main.
    # clang 14 cannot emit the function sanitizer's data for split coroutines ("Cannot represent a
    # difference across sections"), so that one check is left out.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Unity builds compile a target's sources in batches of eight, one compiler run a batch: the application
# and its tests spend most of their compile time on the same Qt and coroutine templates, so this about
# halves the build. The test and run commands turn it on; a developer's own build leaves it off, so that a
# change recompiles one file. The core library's layers stay file by file.
option(PELMORA_UNITY_BUILD "Compile the application and the test suites in unity batches" OFF)
function(pelmora_unity target)
    if(PELMORA_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        # Inside a batch every source is an included file, and g++ then warns about each type of an
        # anonymous namespace that a class or a coroutine frame holds; in a source file that is fine.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
