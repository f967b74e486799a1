// The gnuplot script of one plot: labelled axes, a legend, and each series as inline data.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PlotSeries {
  enum Style { Points, Line, DashedLine };
  std::string title;  // legend entry, taken literally
  Style style = Points;
  std::vector<std::pair<double, double>> xy;
};

struct PlotSpec {
  std::string title;  // taken literally (file names may hold any character)
  std::string xlabel;
  std::string ylabel;
  std::string key = "top left";    // a gnuplot key position; ours, never the user's
  bool logY = false;               // logarithmic y axis; points with y <= 0 are left out
  std::vector<PlotSeries> series;  // drawn in order, so later ones lie on top
};

enum class PictureFormat { Png, Svg };

// The script that draws the plot to standard output in the format. Series without points are left out.
std::string plotScript(const PlotSpec& plot, PictureFormat format);
