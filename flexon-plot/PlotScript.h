// The gnuplot script of one plot: labelled axes, a legend, each series as inline data, and optionally a panel of
// residuals below the main one that shares its x axis.
//
// The y range is gnuplot's own autoscaled one with headroom above the highest point, so that no point sits on
// the border and none is cut. Overlaid curves take the colours of one palette in turn.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PlotSeries {
  // Points: measured rests; Line: a fitted curve; DashedLine: the scheme's own law; Curve: one of several
  // overlaid measured curves, points joined by lines in the palette colour `colour`.
  enum Style { Points, Line, DashedLine, Curve };
  std::string title;  // legend entry, taken literally
  Style style = Points;
  std::vector<std::pair<double, double>> xy;
  int colour = 0;  // Curve: index into the palette
};

struct PlotSpec {
  std::string title;  // taken literally (file names may hold any character)
  std::string xlabel;
  std::string ylabel;
  std::string key = "top left";    // a gnuplot key position; ours, never the user's
  bool logY = false;               // logarithmic y axis; points with y <= 0 are left out
  std::vector<PlotSeries> series;  // drawn in order, so later ones lie on top
  // A lower panel over the same x range, e.g. the data minus the model of a fit; none when empty.
  std::vector<PlotSeries> residuals;
  std::string residualLabel;
};

enum class PictureFormat { Png, Svg };

// The script that draws the plot to standard output in the format. Series without points are left out.
std::string plotScript(const PlotSpec& plot, PictureFormat format);
