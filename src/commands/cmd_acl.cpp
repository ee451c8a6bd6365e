#include "commands/cmd_acl.h"

#include "commands/process.h"

// Not built yet: each tells the user so.
void CmdAcladd(const CmdCall& call) { NotAvailable(call); }
void CmdAclchg(const CmdCall& call) { NotAvailable(call); }
void CmdAcldel(const CmdCall& call) { NotAvailable(call); }
void CmdAclgrp(const CmdCall& call) { NotAvailable(call); }
void CmdAclumask(const CmdCall& call) { NotAvailable(call); }
void CmdAddacl(const CmdCall& call) { NotAvailable(call); }
void CmdChacl(const CmdCall& call) { NotAvailable(call); }
void CmdUmask(const CmdCall& call) { NotAvailable(call); }
