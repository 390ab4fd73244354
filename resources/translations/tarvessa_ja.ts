<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About Tarvessa</source>
        <translation>Tarvessa について</translation>
    </message>
    <message>
        <source>Tarvessa Standalone, version %1</source>
        <translation>Tarvessa Standalone バージョン %1</translation>
    </message>
    <message>
        <source>Plays a VST 2.x instrument on its own, with JACK or ALSA audio and MIDI.
VST is a trademark of Steinberg Media Technologies GmbH.</source>
        <translation>VST 2.x インストゥルメントを単体で演奏します（JACK または ALSA のオーディオと MIDI）。
VST は Steinberg Media Technologies GmbH の商標です。</translation>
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
        <translation>WAV ファイル (*.wav)</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;New	Ctrl+N</source>
        <translation>新規作成(&amp;N)	Ctrl+N</translation>
    </message>
    <message>
        <source>&amp;Open...	Ctrl+O</source>
        <translation>開く(&amp;O)...	Ctrl+O</translation>
    </message>
    <message>
        <source>&amp;Save	Ctrl+S</source>
        <translation>上書き保存(&amp;S)	Ctrl+S</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>名前を付けて保存(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Preferences	Ctrl+P</source>
        <translation>環境設定(&amp;P)	Ctrl+P</translation>
    </message>
    <message>
        <source>Recent File</source>
        <translation>最近使ったファイル</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About Tarvessa...</source>
        <translation>Tarvessa について(&amp;A)...</translation>
    </message>
    <message>
        <source>New &amp;Instrument...	Ctrl+Shift+N</source>
        <translation>新規インストゥルメント(&amp;I)...	Ctrl+Shift+N</translation>
    </message>
    <message>
        <source>No sound: the instrument &quot;%1&quot; holds the audio thread (in %2) and does not return.</source>
        <translation>音が出ません: インストゥルメント「%1」がオーディオスレッドを占有しています（%2 から戻りません）。</translation>
    </message>
    <message>
        <source>No sound: the instrument &quot;%1&quot; was given up and still holds the audio thread (in %2); save your work and restart.</source>
        <translation>音が出ません: インストゥルメント「%1」は放棄されましたが、まだオーディオスレッドを占有しています（%2 内）。作業を保存して再起動してください。</translation>
    </message>
    <message>
        <source>No sound from this window: the instrument &quot;%1&quot; stopped (%2). Reload starts it again.</source>
        <translation>このウィンドウの音が出ません: インストゥルメント「%1」が停止しました（%2）。再読み込みで再起動します。</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>再読み込み</translation>
    </message>
</context>
<context>
    <name>CNewInstrumentDialog</name>
    <message>
        <source>New Instrument</source>
        <translation>新規インストゥルメント</translation>
    </message>
    <message>
        <source>Installed instruments:</source>
        <translation>インストール済みのインストゥルメント：</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>ベンダー</translation>
    </message>
    <message>
        <source>Product</source>
        <translation>製品</translation>
    </message>
    <message>
        <source>Find Instruments</source>
        <translation>インストゥルメントを検索</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>Added: %1 (%2)</source>
        <translation>追加：%1 (%2)</translation>
    </message>
    <message>
        <source>Already there: %1 (%2)</source>
        <translation>登録済み：%1 (%2)</translation>
    </message>
    <message>
        <source>Skipped: %1 (%2)</source>
        <translation>スキップ：%1 (%2)</translation>
    </message>
    <message>
        <source>The search for instruments failed.</source>
        <translation>インストゥルメントの検索に失敗しました。</translation>
    </message>
</context>
<context>
    <name>CPrefsDialog</name>
    <message>
        <source>Control Panel</source>
        <translation>コントロール パネル</translation>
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
        <translation>Tarvessa Standalone ファイル (*.tavdoc)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>すべてのファイル (*)</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Standalone</source>
        <translation>スタンドアロン</translation>
    </message>
    <message>
        <source>Circular</source>
        <translation>円形</translation>
    </message>
    <message>
        <source>Circular relative</source>
        <translation>円形（相対）</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>直線</translation>
    </message>
    <message>
        <source>File not found.</source>
        <translation>ファイルが見つかりません。</translation>
    </message>
    <message>
        <source>Instrument DLL not found.
Please try to reinstall the software.</source>
        <translation>インストゥルメントのライブラリが見つかりません。
ソフトウェアを再インストールしてください。</translation>
    </message>
    <message>
        <source>Error while initializing protocol</source>
        <translation>プロトコルの初期化中にエラーが発生しました</translation>
    </message>
    <message>
        <source>Error while initializing driver</source>
        <translation>ドライバーの初期化中にエラーが発生しました</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Audio protocol:</source>
        <translation>オーディオ プロトコル：</translation>
    </message>
    <message>
        <source>Audio driver: </source>
        <translation>オーディオ ドライバー：</translation>
    </message>
    <message>
        <source>Sample rate: </source>
        <translation>サンプリング レート：</translation>
    </message>
    <message>
        <source>Knob control type: </source>
        <translation>ノブの操作方法：</translation>
    </message>
    <message>
        <source>Audio latency: %d ms</source>
        <translation>オーディオ レイテンシー：%d ms</translation>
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
        <translation>このウィンドウには保存されていない変更があります。
それでも閉じますか？</translation>
    </message>
    <message>
        <source>Error setting latency</source>
        <translation>レイテンシーの設定中にエラーが発生しました</translation>
    </message>
    <message>
        <source>The document could not be saved:
%1</source>
        <translation>ドキュメントを保存できませんでした：
%1</translation>
    </message>
    <message>
        <source>Tarvessa ended without saving the work of these windows:
%1
Reopen them?

If you answer No, the work is kept in:
%2</source>
        <translation>Tarvessa は次のウィンドウの作業を保存せずに終了しました：
%1
もう一度開きますか？

「いいえ」と答えると、作業は次の場所に保管されます：
%2</translation>
    </message>
    <message>
        <source>Untitled (%1)</source>
        <translation>無題 (%1)</translation>
    </message>
    <message>
        <source>The document cannot be opened:
%1
%2</source>
        <translation>ドキュメントを開けません：
%1
%2</translation>
    </message>
    <message>
        <source>It is a folder, not a document.</source>
        <translation>これはフォルダーで、ドキュメントではありません。</translation>
    </message>
    <message>
        <source>It is not a regular file (a pipe or a device), so it is not read.</source>
        <translation>通常のファイルではない（パイプまたはデバイス）ため、読み込みません。</translation>
    </message>
    <message>
        <source>It is empty.</source>
        <translation>空のファイルです。</translation>
    </message>
    <message>
        <source>It is not a Tarvessa document, or it is damaged.</source>
        <translation>Tarvessa のドキュメントではないか、破損しています。</translation>
    </message>
    <message>
        <source>The instrument&apos;s library loaded, but it gave no instrument that can be played (its entry point gave none, or one with impossible values).</source>
        <translation>インストゥルメントのライブラリは読み込まれましたが、演奏できるインストゥルメントを返しませんでした（エントリポイントが何も返さないか、ありえない値を返しました）。</translation>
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
        <translation>録音(&amp;R)...</translation>
    </message>
    <message>
        <source>S&amp;top Recording</source>
        <translation>録音を停止(&amp;T)</translation>
    </message>
    <message>
        <source>Cannot record into %1: %2</source>
        <translation>%1 に録音できません: %2</translation>
    </message>
    <message>
        <source>The recording into %1 failed: %2</source>
        <translation>%1 への録音に失敗しました: %2</translation>
    </message>
    <message>
        <source>The disk could not keep up with the recording into %1: %2 frames were dropped.</source>
        <translation>ディスクが %1 への録音に追いつけず、%2 フレームが失われました。</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>録音</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Recording %1:%2</source>
        <translation>録音中 %1:%2</translation>
    </message>
    <message>
        <source>Recording %1:%2 into %3</source>
        <translation>録音中 %1:%2（%3 へ）</translation>
    </message>
</context>
<context>
    <name>CGenericEditor</name>
    <message>
        <source>This instrument has no parameters.</source>
        <translation>このインストゥルメントにはパラメーターがありません。</translation>
    </message>
    <message>
        <source>Parameter %1</source>
        <translation>パラメーター %1</translation>
    </message>
</context>
<context>
    <name>ProgramMenu</name>
    <message>
        <source>&amp;Program</source>
        <translation>プログラム(&amp;P)</translation>
    </message>
    <message>
        <source>No Programs</source>
        <translation>プログラムなし</translation>
    </message>
    <message>
        <source>Program %1</source>
        <translation>プログラム %1</translation>
    </message>
</context>
<context>
    <name>CStandAloneToolBar</name>
    <message>
        <source>Panic</source>
        <translation>パニック</translation>
    </message>
    <message>
        <source>The MIDI input this instrument listens to</source>
        <translation>このインストゥルメントが受ける MIDI 入力</translation>
    </message>
    <message>
        <source>The MIDI channel this instrument listens to (All: every channel)</source>
        <translation>このインストゥルメントが受ける MIDI チャンネル（All: 全チャンネル）</translation>
    </message>
    <message>
        <source>Play only the keys from the low key to the high key</source>
        <translation>下限キーから上限キーまでの鍵盤だけを演奏する</translation>
    </message>
    <message>
        <source>The lowest key this instrument plays</source>
        <translation>このインストゥルメントが演奏する最低キー</translation>
    </message>
    <message>
        <source>The highest key this instrument plays</source>
        <translation>このインストゥルメントが演奏する最高キー</translation>
    </message>
    <message>
        <source>Octave transposition of what this instrument hears</source>
        <translation>このインストゥルメントが受ける音のオクターブ移調</translation>
    </message>
    <message>
        <source>The pair of driver outputs this instrument plays into</source>
        <translation>このインストゥルメントが出力するドライバー出力のペア</translation>
    </message>
    <message>
        <source>Audio processing load</source>
        <translation>オーディオ処理の負荷</translation>
    </message>
    <message>
        <source>Panic: silence every note (%1)</source>
        <translation>パニック: すべての音を止める (%1)</translation>
    </message>
</context>
<context>
    <name>DriverReasons</name>
    <message>
        <source>No JACK server is running: start one (for example with QjackCtl) or choose Direct X in File &gt; Preferences.</source>
        <translation>JACK サーバーが動いていません。サーバーを起動する（例: QjackCtl）か、[ファイル] &gt; [環境設定] で Direct X を選んでください。</translation>
    </message>
    <message>
        <source>The JACK server went away or shut this program out: the driver plays again as soon as a server answers, or choose Direct X in File &gt; Preferences.</source>
        <translation>JACK サーバーが停止したか、このプログラムを切り離しました。サーバーが応答すればドライバーは再び鳴ります。[ファイル] &gt; [環境設定] で Direct X を選ぶこともできます。</translation>
    </message>
    <message>
        <source>The sound device went away: the driver plays again as soon as it answers, or choose another driver in File &gt; Preferences.</source>
        <translation>サウンドデバイスがなくなりました。デバイスが応答すればドライバーは再び鳴ります。[ファイル] &gt; [環境設定] で別のドライバーを選ぶこともできます。</translation>
    </message>
    <message>
        <source>The sound device could not be opened: another program may be using it, or it is gone. Close that program or choose another driver in File &gt; Preferences.</source>
        <translation>サウンドデバイスを開けませんでした。別のプログラムが使用中か、デバイスがなくなっています。そのプログラムを閉じるか、[ファイル] &gt; [環境設定] で別のドライバーを選んでください。</translation>
    </message>
    <message>
        <source>No sound: no JACK server is running and ALSA&apos;s default output could not be opened. Start a JACK server (for example with QjackCtl) and choose File &gt; Preferences, audio protocol &quot;Asio&quot;, audio driver &quot;Asio JACK&quot;; or choose an output of &quot;Direct X&quot; there.</source>
        <translation>音が出ません: JACK サーバーが動いておらず、ALSA の既定の出力も開けませんでした。JACK サーバーを起動し（例: QjackCtl）、[ファイル] &gt; [環境設定] でオーディオ プロトコル「Asio」とオーディオ ドライバー「Asio JACK」を選ぶか、そこで「Direct X」の出力を選んでください。</translation>
    </message>
    <message>
        <source>No JACK server is running: the driver Asio JACK plays as soon as one answers. Start one (for example with QjackCtl) or choose Direct X in File &gt; Preferences.</source>
        <translation>JACK サーバーが動いていません。サーバーが応答すればドライバー Asio JACK で鳴ります。サーバーを起動する（例: QjackCtl）か、[ファイル] &gt; [環境設定] で Direct X を選んでください。</translation>
    </message>
</context>
</TS>
