// gnuplot script: terminal, labels, inline data blocks and one plot command.
#include "PlotScript.h"

#include <cstdio>
#include <sstream>

#include "Gnuplot.h"

namespace {

// Points red, a curve a broad light blue, a dashed curve thin dark dashes that show on top of a curve.
std::string style(const PlotSeries& s) {
  switch (s.style) {
    case PlotSeries::Points:
      return "with points pt 7 ps 0.9 lc rgb '#c0392b'";
    case PlotSeries::Line:
      return "with lines lw 4 lc rgb '#6fa8dc'";
    default:
      return "with lines lw 1.5 dt (8, 6) lc rgb '#202020'";
  }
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
  if (plot.logY) g << "set logscale y\nset format y '%g'\n";
  char number[64];
  std::vector<size_t> drawn;
  for (size_t i = 0; i < plot.series.size(); ++i) {
    if (plot.series[i].xy.empty()) continue;
    drawn.push_back(i);
    g << "$data" << i << " << EOD\n";
    for (const auto& [x, y] : plot.series[i].xy) {
      if (plot.logY && !(y > 0)) continue;
      std::snprintf(number, sizeof number, "%.10g %.10g\n", x, y);
      g << number;
    }
    g << "EOD\n";
  }
  g << "plot ";
  for (size_t k = 0; k < drawn.size(); ++k) {
    const size_t i = drawn[k];
    if (k) g << ", \\\n     ";
    g << "$data" << i << " using 1:2 " << style(plot.series[i]) << " title " << gnuplotQuote(plot.series[i].title)
      << " noenhanced";
  }
  g << "\n";
  return g.str();
}
