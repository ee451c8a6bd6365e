// Access-control commands.
#pragma once

struct CmdCall;

void CmdAcladd(const CmdCall& call);
void CmdAclchg(const CmdCall& call);
void CmdAcldel(const CmdCall& call);
void CmdAclgrp(const CmdCall& call);
void CmdAclumask(const CmdCall& call);
void CmdAddacl(const CmdCall& call);
void CmdChacl(const CmdCall& call);
void CmdUmask(const CmdCall& call);
