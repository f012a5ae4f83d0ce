/* The grants of Urnix's own database user: read the voting list, the members, their
   companies and statuses; write the vote columns of URNIX; add audit rows. Nothing else: no
   row of URNIX is added or removed, no member is changed, no audit row is changed or deleted.
   Run by scripts/db-urnix-user.sh, which creates the user and the audit table first.
   USUARIO_URNIX below is replaced by the user's name. */
GRANT SELECT ON URNIX TO USER USUARIO_URNIX;
GRANT UPDATE (DATA_VOTO, HORA_VOTO) ON URNIX TO USER USUARIO_URNIX;
GRANT SELECT ON ASSOCIADO TO USER USUARIO_URNIX;
GRANT SELECT ON EMPRESA TO USER USUARIO_URNIX;
GRANT SELECT ON SITUACAO TO USER USUARIO_URNIX;
GRANT INSERT ON URNIX_AUDITORIA TO USER USUARIO_URNIX;
COMMIT;
