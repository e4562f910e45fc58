# The version block every executable carries: the version resource on Windows,
# an ELF section named .zelmar_version elsewhere. Both hold the same
# VS_VERSIONINFO bytes, written at build time by zelmar_versiongen.
include_guard(GLOBAL)

set(_zelmar_root ${CMAKE_CURRENT_LIST_DIR}/..)
add_executable(zelmar_versiongen
    ${_zelmar_root}/tools/versiongen.cpp
    ${_zelmar_root}/src/platform/VersionResource.cpp
    ${_zelmar_root}/src/platform/ExecutableSection.cpp)
target_include_directories(zelmar_versiongen PRIVATE ${_zelmar_root}/src)
target_link_libraries(zelmar_versiongen PRIVATE Qt6::Core)
if(WIN32)
    # The reader's Windows half calls GetFileVersionInfoW.
    target_link_libraries(zelmar_versiongen PRIVATE version)
endif()
target_compile_features(zelmar_versiongen PRIVATE cxx_std_20)
unset(_zelmar_root)

# zelmar_embed_version(target): call it in the directory that defines target.
function(zelmar_embed_version target)
    if(NOT ZELMAR_FILE_VERSION OR NOT ZELMAR_PRODUCT_VERSION)
        message(FATAL_ERROR "zelmar_embed_version: set ZELMAR_FILE_VERSION and ZELMAR_PRODUCT_VERSION")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
    set(strings ${dir}/strings.txt)
    set(block ${dir}/version.bin)

    # Regenerated only when the text changes, so the block is rebuilt only then.
    file(GENERATE OUTPUT ${strings} CONTENT
"CompanyName=Zelmar International
FileDescription=Zelmar Member Lookup
FileVersion=${ZELMAR_FILE_VERSION}
InternalName=${target}
LegalCopyright=Copyright (C) 2022-2026 Zelmar International
LegalTrademarks=Zelmar is a trademark of Zelmar International
OriginalFilename=$<TARGET_FILE_NAME:${target}>
ProductName=Zelmar Member Lookup
ProductVersion=${ZELMAR_PRODUCT_VERSION}
Comments=Look up by callsign, number or !name
")

    add_custom_command(OUTPUT ${block}
        COMMAND zelmar_versiongen ${strings} ${block}
        DEPENDS zelmar_versiongen ${strings}
        COMMENT "Writing the version block of ${target}"
        VERBATIM)

    if(WIN32)
        # RT_VERSION (16), resource 1: what GetFileVersionInfoW reads.
        set(embed ${dir}/version.rc)
        file(CONFIGURE OUTPUT ${embed} CONTENT "1 16 \"${block}\"\n")
    elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        set(embed ${dir}/version_section.s)
        # Allocated ("a") so that strip keeps it.
        file(CONFIGURE OUTPUT ${embed} CONTENT
"    .section .zelmar_version,\"a\"
    .incbin \"${block}\"
    .section .note.GNU-stack,\"\",%progbits
")
    else()
        message(STATUS "zelmar_embed_version: no version block for ${target} on this platform")
        return()
    endif()

    # The assembler does not report .incbin inputs, so name the dependency.
    set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${block})
    target_sources(${target} PRIVATE ${embed} ${block})
endfunction()
