// emulator_arguments.cpp: the pieces of the command line and the text made from them.
#include "launch/emulator_arguments.h"

#include <utility>

#include "process/command_line.h"

namespace velmor::launch {

const char* SourceWord(ArgumentSource source) {
  switch (source) {
    case ArgumentSource::kName:
      return "name";
    case ArgumentSource::kMachine:
      return "machine";
    case ArgumentSource::kCpu:
      return "cpu";
    case ArgumentSource::kKernel:
      return "kernel";
    case ArgumentSource::kInitrd:
      return "initrd";
    case ArgumentSource::kMemory:
      return "memory";
    case ArgumentSource::kNetwork:
      return "network";
    case ArgumentSource::kAdapter:
      return "adapter";
    case ArgumentSource::kDisplay:
      return "display";
    case ArgumentSource::kAppend:
      return "append";
    case ArgumentSource::kSd:
      return "sd";
    case ArgumentSource::kHd:
      return "hd";
    case ArgumentSource::kSerial:
      return "serial";
    case ArgumentSource::kPeripheral:
      return "peripheral";
    case ArgumentSource::kQuickBoot:
      return "quick_boot";
  }
  return "";
}

ArgumentPiece WordsPiece(ArgumentSource source, const std::string& lead,
                         std::vector<std::string> arguments) {
  ArgumentPiece piece;
  piece.source = source;
  piece.text = lead;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) piece.text += ' ';
    piece.text += process::QuoteArgument(argument);
  }
  piece.arguments = std::move(arguments);
  return piece;
}

ArgumentPiece TemplatePiece(ArgumentSource source, std::uint32_t slot, const std::string& text) {
  // The one split of catalog text: every reader takes the arguments from here.
  std::vector<std::string> arguments = process::SplitCommandLine(text);
  ArgumentPiece piece;
  if (process::QuotingOpenAtEnd(text)) {
    piece = WordsPiece(source, " ", std::move(arguments));
  } else {
    piece.source = source;
    piece.text = " " + text;
    piece.arguments = std::move(arguments);
  }
  piece.slot = slot;
  return piece;
}

std::vector<std::string> Arguments(const EmulatorCommandLine& line) {
  std::vector<std::string> arguments;
  for (const ArgumentPiece& piece : line.pieces) {
    arguments.insert(arguments.end(), piece.arguments.begin(), piece.arguments.end());
  }
  return arguments;
}

std::string ParameterText(const EmulatorCommandLine& line) {
  std::string text;
  for (const ArgumentPiece& piece : line.pieces) text += piece.text;
  return text;
}

}  // namespace velmor::launch
