#pragma once

#include <QString>
#include <functional>

namespace orvanta {

// The two command-line modes that fill a folder with sample files and end the
// program: the documents of the demonstration school, and the screenshots of
// every page taken from a temporary school. They never write to the
// standard streams themselves: main hands them where each line goes, and
// answers every box for them (UnattendedPrompts). Every file that could not be written is said on the error
// line (its path and the reason) and makes the mode end with 1 once the rest is done.
namespace DemoModes {

struct Output
{
    std::function<void(const QString &line)> out;
    std::function<void(const QString &line)> err;
};

// The temporary school of the screenshot mode inside its output folder (as
// typed, so the printed paths repeat the user's own words).
QString previewDatabasePath(const QString &outputFolder);

// Removes a temporary school left by an earlier run, with its -wal and -shm:
// reused, its accounts would keep the demonstration school from being
// seeded, nobody would be signed in and every page would be refused. False
// with the file and the reason when one cannot be removed.
bool removePreviewDatabase(const QString &databasePath, QString *error);

// While it lives, every box, picker and dialog the program would show is
// answered as cancelled and its title said on the error line: nobody is there
// to answer it in a demonstration run.
class UnattendedPrompts
{
public:
    explicit UnattendedPrompts(const std::function<void(const QString &line)> &err);
    ~UnattendedPrompts();
    UnattendedPrompts(const UnattendedPrompts &) = delete;
    UnattendedPrompts &operator=(const UnattendedPrompts &) = delete;
};

// Writes the sample documents of the first learner into the folder; seeds
// the demonstration school first only into a fresh database. The exit code:
// 1 without a learner (nothing said), when the seeding fails, or when a
// document could not be written.
int exportDemoReports(const QString &outputFolder, const Output &output);

// Seeds the open temporary school, captures every page, four tabs, the dark
// theme and three dialogs as PNG files, then closes the school and removes
// its files and the sample backup. The exit code: 1 when the seeding fails or
// a capture could not be saved.
int captureScreenshots(const QString &outputFolder, const Output &output);

} // namespace DemoModes

} // namespace orvanta
