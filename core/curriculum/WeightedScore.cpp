/*
 * Turns two or three paper scores into one percentage and a text showing how it arose. One preset
 * with fixed maxima has its own formula; everything else goes through a weighted mean. Rounding to
 * the saved decimal is a separate, later step.
 */
#include "core/curriculum/WeightedScore.h"

#include <QtGlobal>
#include <cmath>

namespace orvanta {

namespace {

QString num(double value)
{
    return QString::number(value, 'f', 0);
}

// A maximum below 1 counts as 1, which avoids division by zero; 90 out of 80 is held at 1.0.
double ratio(const WeightedPaper &paper)
{
    return qBound(0.0, paper.score / qMax(1.0, paper.maximum), 1.0);
}

} // namespace

WeightedScoreResult computeWeightedScore(WeightedPreset preset, const WeightedPaper &p1,
    const WeightedPaper &p2, const WeightedPaper &p3, bool thirdCounts)
{
    WeightedScoreResult result;
    if (preset == WeightedPreset::ThreePaperScience && p1.maximum == 80.0 && p2.maximum == 80.0
        && p3.maximum == 40.0) {
        const double theory = qBound(0.0, p1.score + p2.score, 160.0);
        const double practical = qBound(0.0, p3.score, 40.0);
        // Scores of 70 and 50 with a practical of 30 give 120 / 160 * 60 + 30 = 75.
        result.finalScore = qBound(0.0, theory / 160.0 * 60.0 + practical, 100.0);
        result.breakdown = QStringLiteral("[P1:%1/%2 + P2:%3/%4 (60%), P3:%5/%6 (40%)]")
                               .arg(num(p1.score), num(p1.maximum), num(p2.score), num(p2.maximum),
                                   num(p3.score), num(p3.maximum));
        return result;
    }

    double totalWeight = p1.weight + p2.weight + (thirdCounts ? p3.weight : 0.0);
    // Weights of 30 and 30 give a scale of 100 / 60; when they sum to zero the scale is 1.
    const double scale = totalWeight > 0.0 ? 100.0 / totalWeight : 1.0;
    double weighted = p1.weight * ratio(p1) + p2.weight * ratio(p2);
    if (thirdCounts)
        weighted += p3.weight * ratio(p3);
    result.finalScore = qBound(0.0, weighted * scale, 100.0);
    const QString third = thirdCounts && p3.weight > 0.0
        ? QStringLiteral(", C3:%1/%2 (%3%)").arg(num(p3.score), num(p3.maximum), num(p3.weight))
        : QString();
    // The breakdown shows scores as entered and weights before rescaling.
    result.breakdown = QStringLiteral("[C1:%1/%2 (%3%), C2:%4/%5 (%6%)%7]")
                           .arg(num(p1.score), num(p1.maximum), num(p1.weight), num(p2.score),
                               num(p2.maximum), num(p2.weight), third);
    return result;
}

double roundedWeightedScore(double finalScore)
{
    // 78.25 becomes 782.5, then 783, then 78.3.
    return std::round(finalScore * 10.0) / 10.0;
}

} // namespace orvanta
