-- Hotel database tables that Velmora Tarvix reads and writes, PostgreSQL (server mode).
-- Date-times are naive local timestamps; booleans are 0/1 smallints.

-- Keep the three engine files (sqlite, postgresql, sqlserver) in step.

CREATE TABLE t_Parametre (
    txtNomParametre varchar(255) NOT NULL PRIMARY KEY,
    txtValeurParametre varchar(255),
    dblValeurParametre double precision,
    dtValeurParametre timestamp without time zone
);

CREATE TABLE t_Calendrier (
    dtDate timestamp without time zone NOT NULL PRIMARY KEY
);

CREATE TABLE t_Sequence (
    IdSequence serial PRIMARY KEY,
    txtSequence varchar(255)
);

CREATE TABLE t_Champ (
    txtNomTable varchar(255),
    txtNomChamp varchar(255)
);

CREATE TABLE t_Modification (
    IdModification integer NOT NULL PRIMARY KEY,
    txtCategorieModification varchar(255),
    dtModification timestamp without time zone
);

CREATE TABLE t_Chambre (
    IdChambre integer NOT NULL PRIMARY KEY,
    txtNomChambre varchar(255),
    txtType1Chambre varchar(255),
    txtType2Chambre varchar(255),
    txtType3Chambre varchar(255),
    dtDebutValiditeChambre timestamp without time zone,
    dtFinValiditeChambre timestamp without time zone
);

CREATE TABLE t_Partenaire (
    IdPartenaire integer NOT NULL PRIMARY KEY,
    txtNomPartenaire varchar(255)
);

CREATE TABLE t_Sejour (
    IdSejour integer NOT NULL PRIMARY KEY,
    IdPartenaire integer,
    txtStatutSejour varchar(255)
);

CREATE TABLE t_Resa (
    IdResa integer NOT NULL PRIMARY KEY,
    IdSejour integer,
    IdChambre integer,
    dtDebutResa timestamp without time zone,
    dtFinResa timestamp without time zone
);

CREATE TABLE t_SejourInternet (
    IdSejourInternet bigint NOT NULL PRIMARY KEY,
    dtSejourInternet timestamp without time zone,
    bolActifSejourInternet smallint,
    txtActionSejourInternet varchar(255),
    txtNomPartenaireSejourInternet varchar(255),
    txtReferenceSejourInternet varchar(255),
    txtDistributeurSejourInternet varchar(255),
    txtNomSejourInternet varchar(255),
    memXMLSejourInternet text,
    dtDebutSejourInternet timestamp without time zone,
    dtFinSejourInternet timestamp without time zone,
    dblPrixTTCSejourInternet double precision,
    dblPayeSejourInternet double precision,
    intTypeChambreSejourInternet integer
);

CREATE TABLE t_Pays (
    txtCodePays varchar(255) NOT NULL PRIMARY KEY,
    txtNomPays varchar(255)
);

CREATE TABLE t_Action (
    IdAction integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Client (
    IdClient integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Condition (
    IdCondition integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Conso (
    IdConso integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Evenement (
    IdEvenement integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Fournisseur (
    IdFournisseur integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Produit (
    IdProduit integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Rapport (
    IdRapport integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Reglement (
    IdReglement integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_RegleTarifResa (
    IdRegleTarifResa integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Repertoire (
    IdRepertoire integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Ticket (
    IdTicket integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_TVAResa (
    IdTVAResa integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_TypeResa (
    IdTypeResa integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_TypeResaTVA (
    IdTypeResaTVA integer NOT NULL PRIMARY KEY
);

CREATE TABLE t_Utilisateur (
    IdUtilisateur integer NOT NULL PRIMARY KEY
);

-- The availability statement probes, per room and day, for a reservation covering the day. Led by
-- the end date, the probe starts at the reservation that ends first after the day, which is the
-- covering one when there is one; the columns it reads are all in the index.
CREATE INDEX ix_Resa_Chambre_Fin ON t_Resa (IdChambre, dtFinResa, dtDebutResa, IdSejour);

-- The rooms of one type valid on a day, for each of the three type columns.
CREATE INDEX ix_Chambre_Type1 ON t_Chambre (txtType1Chambre, dtDebutValiditeChambre, dtFinValiditeChambre, IdChambre);

CREATE INDEX ix_Chambre_Type2 ON t_Chambre (txtType2Chambre, dtDebutValiditeChambre, dtFinValiditeChambre, IdChambre);

CREATE INDEX ix_Chambre_Type3 ON t_Chambre (txtType3Chambre, dtDebutValiditeChambre, dtFinValiditeChambre, IdChambre);

-- The stay check of the same probe, from the index alone on the server engines.
CREATE INDEX ix_Sejour_Partenaire_Statut ON t_Sejour (IdSejour, IdPartenaire, txtStatutSejour);

CREATE INDEX ix_Modification_Date ON t_Modification (dtModification, txtCategorieModification);

CREATE INDEX ix_SejourInternet_Reference ON t_SejourInternet (txtReferenceSejourInternet, txtActionSejourInternet, bolActifSejourInternet);

CREATE INDEX ix_SejourInternet_Purge ON t_SejourInternet (bolActifSejourInternet, dtSejourInternet);

-- The row a new database needs to pass its first start: 'VersionDb' is the database version the
-- program expects (28); without it the database reads as version 1, older than the program.
-- t_Sequence stays empty here: its counter hands out 1 first, and a row 1 would collide with it.
INSERT INTO t_Parametre (txtNomParametre, dblValeurParametre) VALUES ('VersionDb', 28);
