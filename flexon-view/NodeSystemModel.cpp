// Reader of the solver's .sol files.
#include "NodeSystemModel.h"

#include <SDL.h>

#include <cmath>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace {

// The shortest text the solver writes for one node record ("\n0 0 0 0 0 0 0") and one frame key ("\n\nframe 0").
constexpr size_t kMinRecordBytes = 14;
constexpr size_t kMinFrameKeyBytes = 9;

// Frames to reserve: the header's count (end - start) / step plus 10, but never more than the file can hold,
// counting one frame cut short at its end.
size_t frameReservation(double startTime, double endTime, double step, size_t numberOfNodes, size_t sizeInBytes) {
    const size_t fitting = sizeInBytes / (kMinFrameKeyBytes + kMinRecordBytes * numberOfNodes) + 1;
    const double count = (endTime - startTime) / step;
    // A zero step or an end before the start makes the header's count meaningless.
    if (!std::isfinite(count) || count < 0.0) return fitting;
    const double wanted = std::round(count) + 10.0;
    return wanted < static_cast<double>(fitting) ? static_cast<size_t>(wanted) : fitting;
}

}  // namespace

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromFile(const char* fileName) {
    std::ifstream file(fileName);
    if (!file) return std::make_shared<NodeSystemModel>();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size >= 0 && file) return createFromStream(file, static_cast<size_t>(size));
    // A stream without a size (a pipe): take it all in to learn it.
    file.clear();
    std::stringstream text;
    text << file.rdbuf();
    const size_t length = text.str().size();
    return createFromStream(text, length);
}

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromStream(std::istream& in, size_t sizeInBytes) {
    auto model = std::make_shared<NodeSystemModel>();
    bool stepIsReady = false;
    bool endTimeIsReady = false;
    bool numberOfNodesIsReady = false;
    bool framesIsReady = false;

    try {
        std::string word;
        while (in >> word) {
            if (word == "start_time") {
                if (!(in >> model->startTime)) break;
            } else if (word == "end_time") {
                if (!(in >> model->endTime)) break;
                endTimeIsReady = true;
            } else if (word == "step") {
                if (!(in >> model->step)) break;
                stepIsReady = true;
            } else if (word == "node_count") {
                size_t n = 0;
                if (!(in >> n)) break;
                // Every frame already read has the old count; records of a new one could not be told apart.
                if (framesIsReady && n != model->nodes.size()) {
                    SDL_Log("parse solution error: node_count changes from %zu to %zu after the first frame",
                            model->nodes.size(), n);
                    return nullptr;
                }
                // Each node takes at least a byte of the file: in the origin list, a link or a frame record.
                if (n > sizeInBytes) {
                    SDL_Log("parse solution error: node_count %zu is more than a file of %zu bytes can describe", n,
                            sizeInBytes);
                    return nullptr;
                }
                model->nodes.resize(n);
                numberOfNodesIsReady = true;
            } else if (word == "origin_node_count") {
                in >> model->numberOfOriginNodes;
                if (!numberOfNodesIsReady) {
                    SDL_Log("parse solution error: origin_node_count should be preceded by node_count");
                    return nullptr;
                }
                if (!in) break;
                bool cut = false;
                for (size_t i = 0; i < model->numberOfOriginNodes; ++i) {
                    size_t id = 0;
                    if (!(in >> id)) {
                        cut = true;
                        break;
                    }
                    if (id >= model->nodes.size()) {
                        SDL_Log("parse solution error: origin node %zu is not below node_count %zu", id,
                                model->nodes.size());
                        return nullptr;
                    }
                    model->nodes[id].origin = true;
                }
                if (cut) break;
            } else if (word == "link_count") {
                // Links may precede node_count, so their ids are checked once reading is over.
                size_t count = 0;
                if (!(in >> count)) break;
                bool cut = false;
                for (size_t i = 0; i < count; ++i) {
                    std::pair<size_t, size_t> link;
                    if (!(in >> link.first >> link.second)) {
                        cut = true;
                        break;
                    }
                    model->links.push_back(link);
                }
                if (cut) break;
            } else if (word == "frame") {
                if (!framesIsReady) {
                    if (!stepIsReady || !endTimeIsReady) {
                        SDL_Log("parse solution error: frame should be preceded by end_time and step");
                        return nullptr;
                    }
                    model->frames.reserve(frameReservation(model->startTime, model->endTime, model->step,
                                                           model->nodes.size(), sizeInBytes));
                    framesIsReady = true;
                }
                const size_t numberOfNodes = model->nodes.size();
                model->frames.emplace_back(numberOfNodes);
                Frame& frame = model->frames.back();
                if (!(in >> frame.time)) break;
                bool cut = false;
                for (size_t r = 0; r < numberOfNodes; ++r) {
                    size_t id = 0;
                    dvec3 pos, vel;
                    if (!(in >> id)) {
                        cut = true;
                        break;
                    }
                    if (id >= numberOfNodes) {
                        SDL_Log("parse solution error: frame %zu names node %zu, not below node_count %zu",
                                model->frames.size() - 1, id, numberOfNodes);
                        return nullptr;
                    }
                    if (!(in >> pos.x >> pos.y >> pos.z)) {
                        cut = true;
                        break;
                    }
                    frame.nodes[id].pos = pos;
                    if (!(in >> vel.x >> vel.y >> vel.z)) {
                        cut = true;
                        break;
                    }
                    frame.nodes[id].vel = vel;
                }
                if (cut) break;
            }
            // Any other word is skipped by itself.
        }
    } catch (const std::bad_alloc&) {
        SDL_Log("parse solution error: the solution does not fit in memory");
        return nullptr;
    }

    for (size_t i = 0; i < model->links.size(); ++i) {
        const auto& link = model->links[i];
        const size_t bad = link.first >= model->nodes.size() ? link.first : link.second;
        if (bad >= model->nodes.size()) {
            SDL_Log("parse solution error: link %zu names node %zu, not below node_count %zu", i, bad,
                    model->nodes.size());
            return nullptr;
        }
    }
    return model;
}
