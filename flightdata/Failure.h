#pragma once
// The one error type of the program: a failure that ends the running command and whose text
// the user reads.

#include <QString>
#include <stdexcept>

class Failure : public std::runtime_error {
  public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
