/*
 * Reports an escaped exception, using an AppError's own QString text when it is one.
 */
#include "apperror.h"

#include "messages.h"

void reportUncaught(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        messages().error(app->text());
    else
        messages().error(QString::fromLocal8Bit(e.what()));
}
