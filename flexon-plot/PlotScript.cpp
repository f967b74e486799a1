// gnuplot script: terminal, labels, inline data blocks and one plot command per panel.
#include "PlotScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "Gnuplot.h"

namespace {

// Overlaid curves: colours that stay apart from each other in print and for the common colour blindnesses.
const char* const kPalette[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000", "#f0e442"};

// Points red, a curve a broad light blue, a dashed curve thin dark dashes that show on top of a curve.
std::string style(const PlotSeries& s) {
  switch (s.style) {
    case PlotSeries::Points:
      return "with points pt 7 ps 0.9 lc rgb '#c0392b'";
    case PlotSeries::Line:
      return "with lines lw 4 lc rgb '#6fa8dc'";
    case PlotSeries::Curve: {
      const size_t count = sizeof kPalette / sizeof kPalette[0];
      const size_t k = static_cast<size_t>(s.colour < 0 ? 0 : s.colour);
      // Past the palette's colours the point shapes tell the curves apart.
      return "with linespoints lw 1.5 pt " + std::to_string(7 + 2 * (k / count) % 8) + " ps 0.7 lc rgb '" +
             kPalette[k % count] + "'";
    }
    default:
      return "with lines lw 1.5 dt (8, 6) lc rgb '#202020'";
  }
}

// The data blocks $<prefix><i> of the series, and the plot command that draws them.
void plotSeries(std::ostringstream& g, const std::vector<PlotSeries>& series, const char* prefix, bool logY) {
  char number[64];
  std::vector<size_t> drawn;
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i].xy.empty()) continue;
    drawn.push_back(i);
    g << "$" << prefix << i << " << EOD\n";
    for (const auto& [x, y] : series[i].xy) {
      if (logY && !(y > 0)) continue;
      std::snprintf(number, sizeof number, "%.10g %.10g\n", x, y);
      g << number;
    }
    g << "EOD\n";
  }
  g << "plot ";
  for (size_t k = 0; k < drawn.size(); ++k) {
    const size_t i = drawn[k];
    if (k) g << ", \\\n     ";
    g << "$" << prefix << i << " using 1:2 " << style(series[i]) << " title " << gnuplotQuote(series[i].title)
      << " noenhanced";
  }
  g << "\n";
}

// A tic step of 1, 2 or 5 times a power of ten that cuts the span into about `parts`; 0 for no span.
double ticStep(double span, int parts) {
  if (!(span > 0) || !std::isfinite(span)) return 0;
  const double raw = span / parts, decade = std::pow(10.0, std::floor(std::log10(raw)));
  const double mantissa = raw / decade;
  return decade * (mantissa < 1.5 ? 1 : mantissa < 3.5 ? 2 : mantissa < 7.5 ? 5 : 10);
}

}  // namespace

std::string plotScript(const PlotSpec& plot, PictureFormat format) {
  std::ostringstream g;
  g << "set encoding utf8\n";
  if (format == PictureFormat::Png)
    g << "set terminal pngcairo size 960,640 enhanced font 'DejaVu Sans,12'\n";
  else
    g << "set terminal svg size 960,640 dynamic enhanced font 'DejaVu Sans,12' background rgb 'white'\n";
  g << "set title " << gnuplotQuote(plot.title) << " noenhanced\n";
  g << "set xlabel " << gnuplotQuote(plot.xlabel) << " noenhanced\n";
  g << "set ylabel " << gnuplotQuote(plot.ylabel) << " noenhanced\n";
  g << "set key " << plot.key << " Left reverse box opaque\n";
  g << "set grid\nset border lw 1.2\nset mxtics\nset mytics\n";
  // Headroom: the autoscaled range reaches 6 % of itself past the highest point before it goes on to a tic. On a
  // logarithmic axis, whose range would go on to the next decade, the top is set 6 % of the decades above it.
  if (plot.logY) {
    g << "set logscale y\nset format y '%g'\n";
    double low = std::numeric_limits<double>::infinity(), high = 0;
    for (const auto& s : plot.series)
      for (const auto& xy : s.xy)
        if (xy.second > 0 && std::isfinite(xy.second)) {
          low = std::min(low, xy.second);
          high = std::max(high, xy.second);
        }
    if (high > 0) {
      char top[64];
      std::snprintf(top, sizeof top, "%.10g", high * std::pow(high > low ? high / low : 10.0, 0.06));
      g << "set yrange [*:" << top << "]\n";
    }
  } else {
    g << "set offsets 0, 0, graph 0.06, 0\n";
  }
  const bool panel = !plot.residuals.empty();
  if (panel) {
    // Both panels share the left and right margins, so that their x axes line up.
    g << "set multiplot\nset lmargin at screen 0.11\nset rmargin at screen 0.97\n"
         "set tmargin at screen 0.93\nset bmargin at screen 0.36\nset format x ''\nunset xlabel\n";
  }
  plotSeries(g, plot.series, "data", plot.logY);
  if (panel) {
    // The lower panel takes the x range the upper one was drawn with, and a line at zero.
    g << "set xrange [GPVAL_X_MIN:GPVAL_X_MAX]\nset yrange [*:*]\nunset title\nunset logscale y\nset format y '%g'\n"
         "set format x '%g'\n"
         "set xlabel "
      << gnuplotQuote(plot.xlabel) << " noenhanced\nset ylabel " << gnuplotQuote(plot.residualLabel)
      << " noenhanced\nset tmargin at screen 0.33\nset bmargin at screen 0.09\nset offsets 0, 0, graph 0.1, graph 0.1\n"
         "set key off\nset xzeroaxis lt -1 lw 1\n";
    // A low panel holds a few tics, not gnuplot's usual eight or so.
    double low = 0, high = 0;
    for (const auto& r : plot.residuals)
      for (const auto& xy : r.xy) {
        low = std::min(low, xy.second);
        high = std::max(high, xy.second);
      }
    if (const double step = ticStep(high - low, 3); step > 0) {
      char tics[64];
      std::snprintf(tics, sizeof tics, "set ytics %.10g\n", step);
      g << tics;
    }
    plotSeries(g, plot.residuals, "residual", false);
    g << "unset multiplot\n";
  }
  return g.str();
}
