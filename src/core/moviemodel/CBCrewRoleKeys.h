#pragma once

#include <cstdint>

namespace trovex {

// The fixed crew roles of the role table, with the keys their credit lists are read by and the operation
// that adds a person in that role from a folder.
struct CBCrewRoleKey {
    int64_t roleID;
    const char* listKey;
    const char* sortKey;
    const char* updateSelector;
};

inline constexpr CBCrewRoleKey kCrewRoleKeys[] = {
    {1, "directorString", "directorStringSort", "updateDirector:"},
    {2, "producerString", "producerStringSort", "updateProducer:"},
    {3, "writerString", "writerStringSort", "updateWriter:"},
    {4, "cinematographyString", "cinematographyStringSort", "updateCinematography:"},
    {5, "musicianString", "musicianStringSort", "updateMusician:"},
    {6, "userCredit1String", "userCredit1StringSort", "updateUserCredit1:"},
    {7, "userCredit2String", "userCredit2StringSort", "updateUserCredit2:"},
};

// Role 0 stands for the whole crew.
inline constexpr CBCrewRoleKey kAllCrewRoleKey = {0, "allCrewString", "allCrewStringSort", ""};

}  // namespace trovex
