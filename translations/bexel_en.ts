<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>SettingsChecks</name>
    <message>
        <source>Нужен адрес wss:// без пароля, параметров и фрагмента</source>
        <translation>Needs a wss:// address with no password, query or fragment</translation>
    </message>
    <message>
        <source>Нужен GUID группы в формате UUID v4</source>
        <translation>Needs a group GUID in UUID v4 form</translation>
    </message>
</context>
<context>
    <name>SyncStatus</name>
    <message>
        <source>Локальное сердце</source>
        <translation>Local heart</translation>
    </message>
    <message>
        <source>Подключение…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>Восстанавливаем связь…</source>
        <translation>Reconnecting…</translation>
    </message>
    <message>
        <source>Нет связи · эффект остаётся локальным</source>
        <translation>Offline · the effect stays local</translation>
    </message>
    <message>
        <source>В группе</source>
        <translation>In the group</translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message numerus="yes">
        <source> · рядом %n</source>
        <comment>tray menu&apos;s status line, after the status: the number of the group&apos;s other devices online</comment>
        <translation>
            <numerusform> · %n nearby</numerusform>
            <numerusform> · %n nearby</numerusform>
        </translation>
    </message>
    <message>
        <source>Синхронизировать…</source>
        <comment>opens the settings at the group code</comment>
        <translation>Sync…</translation>
    </message>
    <message>
        <source>Скрыть сердце</source>
        <comment>hides the emblem, a heart</comment>
        <translation>Hide the heart</translation>
    </message>
    <message>
        <source>Показать сердце</source>
        <comment>shows the emblem again</comment>
        <translation>Show the heart</translation>
    </message>
    <message>
        <source>Пауза</source>
        <comment>a check item: beats are neither sent nor played</comment>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Закрепить положение</source>
        <comment>a check item: the emblem cannot be dragged</comment>
        <translation>Lock position</translation>
    </message>
    <message>
        <source>Оформление и настройки…</source>
        <translation>Look and settings…</translation>
    </message>
    <message>
        <source>Выход</source>
        <comment>ends the program</comment>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Bexel · маленький знак внимания</source>
        <translation>Bexel · a little sign of care</translation>
    </message>
    <message>
        <source>Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.</source>
        <translation>Couldn’t add the tray icon. Right-click the heart for settings.</translation>
    </message>
</context>
<context>
    <name>bexel::HitSquare</name>
    <message>
        <source>Отправить сердце</source>
        <translation>Send a heart</translation>
    </message>
</context>
<context>
    <name>bexel::SettingsView</name>
    <message>
        <source>Рубин</source>
        <extracomment>The emblem&apos;s colour themes.</extracomment>
        <translation>Ruby</translation>
    </message>
    <message>
        <source>Роза</source>
        <translation>Rose</translation>
    </message>
    <message>
        <source>Золото</source>
        <translation>Gold</translation>
    </message>
    <message>
        <source>Маленький знак: я рядом</source>
        <comment>the subtitle under the name Bexel</comment>
        <translation>A little sign: I’m here</translation>
    </message>
    <message>
        <source>Закрыть настройки</source>
        <translation>Close settings</translation>
    </message>
    <message>
        <source>Ближе, даже на расстоянии</source>
        <comment>the heading of the group section</comment>
        <translation>Close, even when apart</translation>
    </message>
    <message>
        <source>Вставьте одинаковый код группы на ваших компьютерах. Нажмите на сердце — и его увидят остальные.</source>
        <translation>Paste the same group code on each of your computers. Click the heart, and everyone else sees it.</translation>
    </message>
    <message>
        <source>GUID группы</source>
        <comment>the label of the group code field</comment>
        <translation>Group GUID</translation>
    </message>
    <message>
        <source>Создайте группу или вставьте код</source>
        <translation>Create a group or paste a code</translation>
    </message>
    <message>
        <source>Создать группу</source>
        <comment>a button: makes a new group code</comment>
        <translation>Create group</translation>
    </message>
    <message>
        <source>Копировать</source>
        <comment>a button: copies the group code</comment>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Отключить</source>
        <comment>a button: empties the group code field, leaving the group</comment>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Код открывает доступ к группе. Делитесь им только со своими.</source>
        <translation>The code lets anyone into the group. Share it only with your own people.</translation>
    </message>
    <message>
        <source>Ваше сердце</source>
        <comment>the heading of the emblem&apos;s look: theme and size</comment>
        <translation>Your heart</translation>
    </message>
    <message>
        <source>Размер</source>
        <comment>the emblem&apos;s size</comment>
        <translation>Size</translation>
    </message>
    <message>
        <source>Закрепить положение</source>
        <comment>a switch: the emblem cannot be dragged</comment>
        <translation>Lock position</translation>
    </message>
    <message>
        <source>Спокойная анимация</source>
        <comment>a switch</comment>
        <translation>Calm animation</translation>
    </message>
    <message>
        <source>Без дрожания и летящих частиц</source>
        <comment>under the switch Спокойная анимация</comment>
        <translation>No trembling, no flying sparks</translation>
    </message>
    <message>
        <source>Не показывать поверх полноэкранных окон</source>
        <comment>a switch</comment>
        <translation>Don’t show over full-screen windows</translation>
    </message>
    <message>
        <source>Пауза</source>
        <comment>a switch: beats are neither sent nor played</comment>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Запускать при входе в систему</source>
        <comment>a switch</comment>
        <translation>Start when I sign in</translation>
    </message>
    <message>
        <source>Сервер</source>
        <comment>opens the section with the relay&apos;s address</comment>
        <translation>Server</translation>
    </message>
    <message>
        <source>Защищённый WebSocket</source>
        <comment>the label of the relay address field</comment>
        <translation>Secure WebSocket</translation>
    </message>
    <message>
        <source>Выйти</source>
        <comment>a button: ends the program</comment>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <comment>a button</comment>
        <translation>Save</translation>
    </message>
    <message numerus="yes">
        <source> · других устройств: %n</source>
        <comment>after the status: the number of the group&apos;s other devices online</comment>
        <translation>
            <numerusform> · %n other device</numerusform>
            <numerusform> · %n other devices</numerusform>
        </translation>
    </message>
    <message>
        <source>Сохраняем…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>Не удалось прочитать настройку автозапуска.</source>
        <translation>Couldn’t read the start-at-sign-in setting.</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки. Проверьте разрешение автозапуска в системе.</source>
        <translation>Couldn’t save the settings. Check that the system lets Bexel start at sign-in.</translation>
    </message>
    <message>
        <source>Код скопирован. Передайте его близким.</source>
        <translation>Code copied. Pass it on to your loved ones.</translation>
    </message>
    <message>
        <source>Пригласить</source>
        <comment>a button: copies an invite link that joins this group</comment>
        <translation>Invite</translation>
    </message>
    <message>
        <source>Присоединиться к группе на %1</source>
        <comment>what saving an invite link will do; %1: the server</comment>
        <translation>Join the group on %1</translation>
    </message>
    <message>
        <source> · ключ %1…</source>
        <comment>after the server&apos;s name; %1: the first characters of its key</comment>
        <translation> · key %1…</translation>
    </message>
    <message>
        <source>Ссылка скопирована. Она открывает группу каждому, кто её получит.</source>
        <translation>Link copied. Anyone who gets it can join the group.</translation>
    </message>
    <message>
        <source>Ссылка-приглашение повреждена. Ничего не изменено.</source>
        <translation>This invite link is broken. Nothing was changed.</translation>
    </message>
</context>
</TS>
