// User identity and rights: who the current user is and whether the user is an
// administrator (asked of the suite's security service "ORVBase.SecurityInfo"), access
// checks forwarded to it, and the user's rights settings read from the user tables: the
// item-class right of a user and the data-voke flags of a user and the user's groups.
//
// The security service gets the call's property string (ds.ParseObject.PropsString). The
// routines that take a data source create the service through the object context of the
// current call, so that it joins the caller's transaction: outside a host call they raise
// the platform's no-context error.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace orv::ado {
class Connection;
}

namespace ORVPAIns {
class CDataSource;
}

namespace Globals {

// The current user's id: the security service's GetCurrentUserID, as a 32-bit integer.
// Errors of the service (an unknown user, a property string without one) reach the caller.
int32_t CurrentUserID(const ORVPAIns::CDataSource& ds);

// Non-zero (as a 16-bit integer; True is -1) when the current user is an administrator:
// the service's IsAdministrator with the property string alone. Errors reach the caller.
int16_t IsCurrentUserAdmin(const ORVPAIns::CDataSource& ds);

// Non-zero when the user `userId` is an administrator: IsAdministrator(propsText, userId)
// of the service, created directly by the program id "ORVbase.SecurityInfo" (not through
// the object context, so it works outside a host call too). Errors reach the caller.
int32_t IsUserAdministrator(std::string_view propsText, int32_t userId);

// Forwards an access check to the service: AccessCheck(property string, lFirst, lSecond,
// lThird, True, sText). Returns when access is granted; the service's refusal, and every
// other error, reaches the caller.
void CheckAccess(const ORVPAIns::CDataSource& ds, int32_t lFirst, int32_t lSecond, int32_t lThird,
                 std::string_view sText);

// The user's right value for an item class, from "Select FUserItemClassRight From
// t_UserItemClassRight Where FUserID =<userId> and FItemClassID=<itemClassId>" on a new
// connection of ds (closed again); 0 when there is no row. Errors reach the caller.
int32_t GetUserItemClassRight(const ORVPAIns::CDataSource& ds, int32_t userId, int32_t itemClassId);

// True unless data-voke flag 1 is set for the current user or the user's primary group:
// the flag counts as set exactly when FDataVokeType is 1, 3, 5 or 7. A current user
// without a row in t_user is free (True); a primary group without a row counts as 0.
// A Null FDataVokeType or FPrimaryGroup of the user, or a Null FDataVokeType of the group,
// fails its conversion (94). Other errors reach the caller.
bool UserFreeOfVokeFlag1(const ORVPAIns::CDataSource& ds);

// True when neither the current user nor any group the user belongs to (t_group) has the
// bit of value 2 in FDataVokeType; one batch on a new connection of ds. Errors reach the
// caller.
bool UserFreeOfVokeFlag2(const ORVPAIns::CDataSource& ds);

// True when the user's own row and the rows of every group the user belongs to, groups 0
// and 1 excepted, all have the bit of value 2 in FDataVokeType (Null counts as 0); also
// True when none of these rows exists. Runs on the caller's open connection `cn`.
// Errors reach the caller (91 when cn is Nothing).
bool UserAndGroupsHaveVokeFlag2(const std::shared_ptr<orv::ado::Connection>& cn, int32_t userId);

// False for an administrator (IsUserAdministrator non-zero, reading no t_user row);
// otherwise UserAndGroupsHaveVokeFlag2(cn, userId). Errors reach the caller.
bool VokeFlag2AppliesToUser(std::string_view propsText,
                            const std::shared_ptr<orv::ado::Connection>& cn, int32_t userId);

}  // namespace Globals
