// A flat JSON object read through nlohmann-json's event parser, which hands over numbers as they were written.
#include "FlatJson.h"

#include <nlohmann/json.hpp>

namespace sweep {

namespace {

using json = nlohmann::json;

class FlatReader : public nlohmann::json_sax<json> {
 public:
  explicit FlatReader(JsonFields& out) : fields(out) {}

  bool null() override { return scalar("", "null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false", value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& written) override { return scalar(written); }
  bool string(string_t& value) override { return scalar(value, json(value).dump()); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open('{'); }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override { return depth > 0 && open('['); }
  bool end_array() override { return close(']'); }
  bool key(string_t& name) override {
    if (depth == 1) {
      fields.emplace_back(name, std::string());
      return true;
    }
    separate();
    nested += json(name).dump() + ": ";
    first.back() = true;  // the value follows the key without a comma
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool complete() const { return depth == 0 && closed; }

 private:
  // A value at the top level is its field's; deeper down it is part of the nested text.
  bool scalar(const std::string& value, const std::string& asJson = std::string()) {
    if (depth == 0) return false;
    if (depth == 1) {
      fields.back().second = value;
      return true;
    }
    separate();
    nested += asJson.empty() ? value : asJson;
    return true;
  }
  void separate() {
    if (!first.back()) nested += ", ";
    first.back() = false;
  }
  bool open(char bracket) {
    if (closed) return false;
    if (depth >= 1) {
      if (depth > 1) separate();
      nested += bracket;
      first.push_back(true);
    }
    ++depth;
    return true;
  }
  bool close(char bracket) {
    --depth;
    if (depth == 0) {
      closed = true;
      return true;
    }
    nested += bracket;
    first.pop_back();
    if (depth == 1) {
      fields.back().second = nested;
      nested.clear();
    }
    return true;
  }

  JsonFields& fields;
  int depth = 0;
  bool closed = false;
  std::string nested;
  std::vector<bool> first;  // per open nested level: nothing written in it yet
};

}  // namespace

bool parseFlatJson(const std::string& text, JsonFields& fields) {
  fields.clear();
  FlatReader reader(fields);
  // Not strict: what follows the object (a line break, a second report) is not looked at.
  const bool parsed = json::sax_parse(text, &reader, json::input_format_t::json, false);
  if (!parsed || !reader.complete()) {
    fields.clear();
    return false;
  }
  return true;
}

}  // namespace sweep
