/*
 * Declares the calls that read the current user's record and change the password.
 */
#pragma once

#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>

// data: User (the reply object itself).
QCoro::Task<ApiResponse> getUserDetails();
// A retry needs the same key passed again; the default makes a new one per call.
QCoro::Task<ApiResponse> changePassword(QString currentPassword, QString newPassword,
                                        QString confirmation, api::WriteKey key = api::WriteKey());
