list(APPEND ZELMAR_CORE_SOURCES
    update/MasterImport.h update/MasterImport.cpp
    update/UpdateSequence.h update/UpdateSequence.cpp
)
