list(APPEND ZELMAR_CORE_SOURCES
    storage/DataFolder.h storage/DataFolder.cpp
    storage/Statements.h
    storage/Database.h storage/Database.cpp
    storage/MemberDatabase.h storage/MemberDatabase.cpp
    storage/DataUpdateFile.h storage/DataUpdateFile.cpp
)
