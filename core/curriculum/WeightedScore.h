#pragma once

#include <QString>

namespace orvanta {

// One paper or component of a weighted mark: the score obtained, the
// maximum it was marked out of and its weight in per cent.
struct WeightedPaper
{
    double score = 0.0;
    double maximum = 100.0;
    double weight = 0.0;
};

// The final percentage of a multi-paper subject and the breakdown that is
// saved in its remark.
struct WeightedScoreResult
{
    double finalScore = 0.0;
    QString breakdown;
};

// The presets of the weighted calculator, in the order it offers them.
enum class WeightedPreset {
    ThreePaperScience = 0, // ((P1 + P2) / 160) x 60 + P3 (/40)
    SchoolBased = 1,       // 60 % SBA + 40 % summative
    TwoPaper = 2,          // 50 % + 50 %
    Custom = 3,
};

// Combines the papers. Under the three-paper preset with maxima of exactly
// 80, 80 and 40 the theory sum counts for 60 and the practical for 40;
// otherwise each paper's share of its maximum is weighted, the third only
// when `thirdCounts`, and weights that do not add up to 100 are rescaled to
// 100. The result always lies between 0 and 100.
WeightedScoreResult computeWeightedScore(WeightedPreset preset, const WeightedPaper &p1,
    const WeightedPaper &p2, const WeightedPaper &p3, bool thirdCounts);

// The saved score: one decimal, halves away from zero.
double roundedWeightedScore(double finalScore);

} // namespace orvanta
