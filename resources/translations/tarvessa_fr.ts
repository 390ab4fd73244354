<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Tarvessa</source>
        <translation>À propos de Tarvessa</translation>
    </message>
    <message>
        <source>Tarvessa Standalone, version %1</source>
        <translation>Tarvessa Standalone, version %1</translation>
    </message>
    <message>
        <source>Plays a VST 2.x instrument on its own, with JACK or ALSA audio and MIDI.
VST is a trademark of Steinberg Media Technologies GmbH.</source>
        <translation>Joue un instrument VST 2.x de façon autonome, avec l&apos;audio et le MIDI de JACK ou d&apos;ALSA.
VST est une marque déposée de Steinberg Media Technologies GmbH.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>WAV Files (*.wav)</source>
        <translation>Fichiers WAV (*.wav)</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;New	Ctrl+N</source>
        <translation>&amp;Nouveau	Ctrl+N</translation>
    </message>
    <message>
        <source>&amp;Open...	Ctrl+O</source>
        <translation>&amp;Ouvrir...	Ctrl+O</translation>
    </message>
    <message>
        <source>&amp;Save	Ctrl+S</source>
        <translation>&amp;Enregistrer	Ctrl+S</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Enregistrer &amp;sous...</translation>
    </message>
    <message>
        <source>&amp;Preferences	Ctrl+P</source>
        <translation>&amp;Préférences	Ctrl+P</translation>
    </message>
    <message>
        <source>Recent File</source>
        <translation>Fichier récent</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;About Tarvessa...</source>
        <translation>À &amp;propos de Tarvessa...</translation>
    </message>
    <message>
        <source>New &amp;Instrument...	Ctrl+Shift+N</source>
        <translation>Nouvel &amp;instrument...	Ctrl+Shift+N</translation>
    </message>
    <message>
        <source>No sound: the instrument &quot;%1&quot; holds the audio thread (in %2) and does not return.</source>
        <translation>Pas de son : l'instrument « %1 » retient le thread audio (dans %2) et ne rend pas la main.</translation>
    </message>
    <message>
        <source>No sound: the instrument &quot;%1&quot; was given up and still holds the audio thread (in %2); save your work and restart.</source>
        <translation>Pas de son : l'instrument « %1 » a été abandonné et retient toujours le thread audio (dans %2) ; enregistrez votre travail et redémarrez.</translation>
    </message>
    <message>
        <source>No sound from this window: the instrument &quot;%1&quot; stopped (%2). Reload starts it again.</source>
        <translation>Pas de son dans cette fenêtre : l'instrument « %1 » s'est arrêté (%2). Recharger le redémarre.</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Recharger</translation>
    </message>
</context>
<context>
    <name>CNewInstrumentDialog</name>
    <message>
        <source>New Instrument</source>
        <translation>Nouvel instrument</translation>
    </message>
    <message>
        <source>Installed instruments:</source>
        <translation>Instruments installés :</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>Éditeur</translation>
    </message>
    <message>
        <source>Product</source>
        <translation>Produit</translation>
    </message>
    <message>
        <source>Find Instruments</source>
        <translation>Rechercher des instruments</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Added: %1 (%2)</source>
        <translation>Ajouté : %1 (%2)</translation>
    </message>
    <message>
        <source>Already there: %1 (%2)</source>
        <translation>Déjà présent : %1 (%2)</translation>
    </message>
    <message>
        <source>Skipped: %1 (%2)</source>
        <translation>Ignoré : %1 (%2)</translation>
    </message>
    <message>
        <source>The search for instruments failed.</source>
        <translation>La recherche d'instruments a échoué.</translation>
    </message>
</context>
<context>
    <name>CPrefsDialog</name>
    <message>
        <source>Control Panel</source>
        <translation>Panneau de configuration</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CStandaloneApp</name>
    <message>
        <source>Tarvessa Standalone Files (*.tavdoc)</source>
        <translation>Fichiers Tarvessa Standalone (*.tavdoc)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Standalone</source>
        <translation>Autonome</translation>
    </message>
    <message>
        <source>Circular</source>
        <translation>Circulaire</translation>
    </message>
    <message>
        <source>Circular relative</source>
        <translation>Circulaire relatif</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>Linéaire</translation>
    </message>
    <message>
        <source>File not found.</source>
        <translation>Fichier introuvable.</translation>
    </message>
    <message>
        <source>Instrument DLL not found.
Please try to reinstall the software.</source>
        <translation>Bibliothèque de l&apos;instrument introuvable.
Veuillez réinstaller le logiciel.</translation>
    </message>
    <message>
        <source>Error while initializing protocol</source>
        <translation>Erreur lors de l&apos;initialisation du protocole</translation>
    </message>
    <message>
        <source>Error while initializing driver</source>
        <translation>Erreur lors de l&apos;initialisation du pilote</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Audio protocol:</source>
        <translation>Protocole audio :</translation>
    </message>
    <message>
        <source>Audio driver: </source>
        <translation>Pilote audio : </translation>
    </message>
    <message>
        <source>Sample rate: </source>
        <translation>Fréquence d&apos;échantillonnage : </translation>
    </message>
    <message>
        <source>Knob control type: </source>
        <translation>Contrôle des boutons : </translation>
    </message>
    <message>
        <source>Audio latency: %d ms</source>
        <translation>Latence audio : %d ms</translation>
    </message>
    <message>
        <source>Midi in: </source>
        <translation>Midi in: </translation>
    </message>
    <message>
        <source>Chan: </source>
        <translation>Chan: </translation>
    </message>
    <message>
        <source>Range: </source>
        <translation>Range: </translation>
    </message>
    <message>
        <source>Octave: </source>
        <translation>Octave: </translation>
    </message>
    <message>
        <source>Out: </source>
        <translation>Out: </translation>
    </message>
    <message>
        <source>This windows has some unsaved changes
Close it anyway?</source>
        <translation>Cette fenêtre contient des modifications non enregistrées.
La fermer quand même ?</translation>
    </message>
    <message>
        <source>Error setting latency</source>
        <translation>Erreur lors du réglage de la latence</translation>
    </message>
    <message>
        <source>The document could not be saved:
%1</source>
        <translation>Le document n&apos;a pas pu être enregistré :
%1</translation>
    </message>
    <message>
        <source>Tarvessa ended without saving the work of these windows:
%1
Reopen them?

If you answer No, the work is kept in:
%2</source>
        <translation>Tarvessa s&apos;est terminé sans enregistrer le travail de ces fenêtres :
%1
Les rouvrir ?

Si vous répondez Non, le travail est conservé dans :
%2</translation>
    </message>
    <message>
        <source>Untitled (%1)</source>
        <translation>Sans titre (%1)</translation>
    </message>
    <message>
        <source>The document cannot be opened:
%1
%2</source>
        <translation>Le document ne peut pas être ouvert :
%1
%2</translation>
    </message>
    <message>
        <source>It is a folder, not a document.</source>
        <translation>C&apos;est un dossier, pas un document.</translation>
    </message>
    <message>
        <source>It is not a regular file (a pipe or a device), so it is not read.</source>
        <translation>Ce n&apos;est pas un fichier ordinaire (un tube ou un périphérique) : il n&apos;est pas lu.</translation>
    </message>
    <message>
        <source>It is empty.</source>
        <translation>Il est vide.</translation>
    </message>
    <message>
        <source>It is not a Tarvessa document, or it is damaged.</source>
        <translation>Ce n&apos;est pas un document Tarvessa, ou il est endommagé.</translation>
    </message>
    <message>
        <source>The instrument&apos;s library loaded, but it gave no instrument that can be played (its entry point gave none, or one with impossible values).</source>
        <translation>La bibliothèque de l&apos;instrument a été chargée, mais elle n&apos;a fourni aucun instrument jouable (son point d&apos;entrée n&apos;en a donné aucun, ou un avec des valeurs impossibles).</translation>
    </message>
    <message>
        <source>Tarvessa</source>
        <translation>Tarvessa</translation>
    </message>
</context>
<context>
    <name>RecordMenu</name>
    <message>
        <source>&amp;Record...</source>
        <translation>Enregistrer l'a&amp;udio...</translation>
    </message>
    <message>
        <source>S&amp;top Recording</source>
        <translation>&amp;Arrêter l'enregistrement</translation>
    </message>
    <message>
        <source>Cannot record into %1: %2</source>
        <translation>Impossible d'enregistrer dans %1 : %2</translation>
    </message>
    <message>
        <source>The recording into %1 failed: %2</source>
        <translation>L'enregistrement dans %1 a échoué : %2</translation>
    </message>
    <message>
        <source>The disk could not keep up with the recording into %1: %2 frames were dropped.</source>
        <translation>Le disque n'a pas suivi l'enregistrement dans %1 : %2 trames ont été perdues.</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Enregistrer l'audio</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Recording %1:%2</source>
        <translation>Enregistrement %1:%2</translation>
    </message>
    <message>
        <source>Recording %1:%2 into %3</source>
        <translation>Enregistrement %1:%2 dans %3</translation>
    </message>
</context>
<context>
    <name>CGenericEditor</name>
    <message>
        <source>This instrument has no parameters.</source>
        <translation>Cet instrument n'a aucun paramètre.</translation>
    </message>
    <message>
        <source>Parameter %1</source>
        <translation>Paramètre %1</translation>
    </message>
</context>
<context>
    <name>ProgramMenu</name>
    <message>
        <source>&amp;Program</source>
        <translation>&amp;Programme</translation>
    </message>
    <message>
        <source>No Programs</source>
        <translation>Aucun programme</translation>
    </message>
    <message>
        <source>Program %1</source>
        <translation>Programme %1</translation>
    </message>
</context>
<context>
    <name>CStandAloneToolBar</name>
    <message>
        <source>Panic</source>
        <translation>Panique</translation>
    </message>
    <message>
        <source>The MIDI input this instrument listens to</source>
        <translation>L'entrée MIDI qu'écoute cet instrument</translation>
    </message>
    <message>
        <source>The MIDI channel this instrument listens to (All: every channel)</source>
        <translation>Le canal MIDI qu'écoute cet instrument (All : tous les canaux)</translation>
    </message>
    <message>
        <source>Play only the keys from the low key to the high key</source>
        <translation>Ne jouer que les touches de la plus basse à la plus haute</translation>
    </message>
    <message>
        <source>The lowest key this instrument plays</source>
        <translation>La touche la plus basse que joue cet instrument</translation>
    </message>
    <message>
        <source>The highest key this instrument plays</source>
        <translation>La touche la plus haute que joue cet instrument</translation>
    </message>
    <message>
        <source>Octave transposition of what this instrument hears</source>
        <translation>Transposition par octaves de ce qu'entend cet instrument</translation>
    </message>
    <message>
        <source>The pair of driver outputs this instrument plays into</source>
        <translation>La paire de sorties du pilote où joue cet instrument</translation>
    </message>
    <message>
        <source>Audio processing load</source>
        <translation>Charge du traitement audio</translation>
    </message>
    <message>
        <source>Panic: silence every note (%1)</source>
        <translation>Panique : coupe toutes les notes (%1)</translation>
    </message>
</context>
<context>
    <name>DriverReasons</name>
    <message>
        <source>No JACK server is running: start one (for example with QjackCtl) or choose Direct X in File &gt; Preferences.</source>
        <translation>Aucun serveur JACK n&apos;est lancé : lancez-en un (par exemple avec QjackCtl) ou choisissez Direct X dans Fichier &gt; Préférences.</translation>
    </message>
    <message>
        <source>The JACK server went away or shut this program out: the driver plays again as soon as a server answers, or choose Direct X in File &gt; Preferences.</source>
        <translation>Le serveur JACK s&apos;est arrêté ou a exclu ce programme : le pilote rejoue dès qu&apos;un serveur répond, ou choisissez Direct X dans Fichier &gt; Préférences.</translation>
    </message>
    <message>
        <source>The sound device went away: the driver plays again as soon as it answers, or choose another driver in File &gt; Preferences.</source>
        <translation>Le périphérique audio a disparu : le pilote rejoue dès qu&apos;il répond, ou choisissez un autre pilote dans Fichier &gt; Préférences.</translation>
    </message>
    <message>
        <source>The sound device could not be opened: another program may be using it, or it is gone. Close that program or choose another driver in File &gt; Preferences.</source>
        <translation>Le périphérique audio n&apos;a pas pu être ouvert : un autre programme l&apos;utilise peut-être, ou il a disparu. Fermez ce programme ou choisissez un autre pilote dans Fichier &gt; Préférences.</translation>
    </message>
    <message>
        <source>No sound: no JACK server is running and ALSA&apos;s default output could not be opened. Start a JACK server (for example with QjackCtl) and choose File &gt; Preferences, audio protocol &quot;Asio&quot;, audio driver &quot;Asio JACK&quot;; or choose an output of &quot;Direct X&quot; there.</source>
        <translation>Pas de son : aucun serveur JACK n&apos;est lancé et la sortie ALSA par défaut n&apos;a pas pu être ouverte. Lancez un serveur JACK (par exemple avec QjackCtl) et choisissez Fichier &gt; Préférences, protocole audio « Asio », pilote audio « Asio JACK » ; ou choisissez-y une sortie de « Direct X ».</translation>
    </message>
    <message>
        <source>No JACK server is running: the driver Asio JACK plays as soon as one answers. Start one (for example with QjackCtl) or choose Direct X in File &gt; Preferences.</source>
        <translation>Aucun serveur JACK n&apos;est lancé : le pilote Asio JACK jouera dès qu&apos;un serveur répondra. Lancez-en un (par exemple avec QjackCtl) ou choisissez Direct X dans Fichier &gt; Préférences.</translation>
    </message>
</context>
</TS>
