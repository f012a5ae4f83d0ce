/* The grants of Urnix's own database user: read the voting list, the members, their
   companies and statuses; write the vote columns of URNIX; add audit rows and chain them (its
   chain columns and the chain's end); keep the operators' accounts (urnix --operador). Nothing
   else: no row of URNIX is added or removed, no member is changed, no audit row is deleted and
   none of what an audit row says is changed. Run by scripts/db-urnix-user.sh, which creates
   the user and the audit objects first.
   USUARIO_URNIX below is replaced by the user's name. */
GRANT SELECT ON URNIX TO USER USUARIO_URNIX;
GRANT UPDATE (DATA_VOTO, HORA_VOTO) ON URNIX TO USER USUARIO_URNIX;
GRANT SELECT ON ASSOCIADO TO USER USUARIO_URNIX;
GRANT SELECT ON EMPRESA TO USER USUARIO_URNIX;
GRANT SELECT ON SITUACAO TO USER USUARIO_URNIX;
GRANT SELECT, INSERT ON URNIX_AUDITORIA TO USER USUARIO_URNIX;
GRANT UPDATE (POSICAO, CADEIA, SELO) ON URNIX_AUDITORIA TO USER USUARIO_URNIX;
GRANT USAGE ON SEQUENCE GEN_URNIX_AUDITORIA_ID TO USER USUARIO_URNIX;
GRANT SELECT, UPDATE ON URNIX_CADEIA TO USER USUARIO_URNIX;
GRANT SELECT, INSERT, UPDATE ON URNIX_OPERADOR TO USER USUARIO_URNIX;
COMMIT;
