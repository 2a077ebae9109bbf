#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

// One row of a curriculum's key to its grading scale. Descriptive only: the
// grade a score earns comes from CurriculumCatalog::gradeForScore.
struct GradeBandDefinition
{
    QString code;       // "EE1"
    QString scoreRange; // "90-100%"
    QString descriptor; // "Exceeding Expectations"
    double points = 0.0;
    QString colour; // "#059669"
};

// One built-in curriculum. The catalogue owns the nine of them and hands out
// copies; texts and lists are implicitly shared, so a copy is cheap.
struct CurriculumDefinition
{
    QString id;
    QString name;
    QString region;
    QString flag;
    QString gradingScheme;
    QString learnerIdLabel;
    QString streamLabel;
    QString termLabel;
    QString currencyCode;
    QString languageCode;
    QStringList gradeLevels; // lowest first: promotion moves a learner to the next entry
    // The curriculum's own wings: the first level of its junior (lower
    // secondary / middle) wing and of its senior wing, both levels of
    // `gradeLevels`; empty when it has no such wing. Every level before the
    // first of them is primary.
    QString juniorWingFrom;
    QString seniorWingFrom;
    QStringList subjects;
    QStringList houses; // the first two name the streams of a provisioned grade
    QString description;
    QString shortName;
    double maxPoints = 0.0;
    QList<GradeBandDefinition> gradeBands; // best band first
    QStringList competencies;              // a saved mark is summarised by the first three
};

// The grade a score earns under one curriculum.
struct CurriculumGradeResult
{
    QString grade;
    QString label;
    QString descriptor;
    double points = 0.0;
    QString colour;
    bool passed = false;
};

} // namespace orvanta
