#pragma once

#include <QString>

namespace orvanta {

// The plain header of an encrypted backup or closing package: what a file
// holds, readable without its password so that the backup page can show it.
struct BackupHeader
{
    bool valid = false;
    QString format;
    QString packageKind;
    QString schoolName;
    QString campusName;
    QString academicYear;
    QString currentTerm;
    int studentCount = 0;
    QString createdAt;
    QString appVersion;
    bool passwordProtected = false;
};

} // namespace orvanta
