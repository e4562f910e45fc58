list(APPEND ZELMAR_CORE_SOURCES
    roster/BaseCall.h roster/BaseCall.cpp
    roster/DisplayName.h roster/DisplayName.cpp
    roster/MemberRoster.h roster/MemberRoster.cpp
    roster/RosterStore.h roster/RosterStore.cpp
)
