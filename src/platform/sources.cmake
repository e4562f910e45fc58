list(APPEND ZELMAR_CORE_SOURCES
    platform/Error.h platform/Error.cpp
)
list(APPEND ZELMAR_CORE_SOURCES
    platform/ExecutableSection.h platform/ExecutableSection.cpp
    platform/VersionResource.h platform/VersionResource.cpp
)
